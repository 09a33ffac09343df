/**
 * The backdrop behind the recent projects: a calm dot grid in the brand
 * colours. The animated showcase draws into this place.
 */
export function ShowcaseBackdrop() {
  return <div className="tavro-showcase" aria-hidden="true" data-testid="showcase" />;
}
