import { MatrixShowcase } from '../showcase/MatrixShowcase';
import './showcaseBackdrop.css';

/** The animated dot-matrix showcase, filling the box it is placed in. */
export function ShowcaseBackdrop() {
  return <MatrixShowcase className="tavro-showcase" aria-hidden="true" data-testid="showcase" />;
}
