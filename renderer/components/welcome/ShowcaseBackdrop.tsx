import { MatrixShowcase } from '../showcase/MatrixShowcase';

/** The animated dot-matrix showcase behind the recent projects. */
export function ShowcaseBackdrop() {
  return <MatrixShowcase className="tavro-showcase" aria-hidden="true" data-testid="showcase" />;
}
