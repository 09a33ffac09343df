import { DependencyManagerPanel } from '../domains/dependencies/DependencyManagerPanel';

/** The "dependencies" tab: the dependency panel at full size. */
export default function DependenciesPage() {
  return (
    <div className="tavro-page-fill" data-testid="page-dependencies">
      <DependencyManagerPanel />
    </div>
  );
}
