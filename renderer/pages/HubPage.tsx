import { Hub } from './Hub/Hub';

export default function HubPage() {
  return <Hub />;
}
