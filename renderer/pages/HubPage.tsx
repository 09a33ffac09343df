import { Hub } from '../domains/hub/components/Hub';

export default function HubPage() {
  return <Hub />;
}
