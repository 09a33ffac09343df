import { Hub } from '../domains/hub/components/Hub';
import { askAsPageOpens } from '../domains/hub/hooks/useHubListings';
import { hubPageServices } from '../domains/hub/hubPageServices';

export default function HubPage() {
  return <Hub />;
}

/** Runs as the window switches to the page, before it draws the page. */
export function opening(): void {
  askAsPageOpens(hubPageServices.catalog);
}
