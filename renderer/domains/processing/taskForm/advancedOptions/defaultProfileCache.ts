/** The hardware default profile of each operation type, looked up once per page load. */

import { createCache } from '../../../../utils/createCache';
import { isAiOperation } from '../../../models/modelCatalog';
import { ProfileManager, type Profile } from '../sources/profileManager';

const defaultProfiles = createCache<string, Profile | undefined>();

/** The default profile of a type; effects and plug-ins use restoration's. */
export function cachedDefaultProfile(type: string): Profile | undefined {
  const key = isAiOperation(type) ? type : 'restoration';
  if (!defaultProfiles.has(key)) return defaultProfiles.remember(key, ProfileManager.getDefaultProfile(key));
  return defaultProfiles.get(key);
}

export function forgetDefaultProfiles(): void {
  defaultProfiles.reset();
}
