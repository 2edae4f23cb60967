import { deviceKind } from '../lists/rules';
import type { OutputDevice } from '../native';
import { isRecord, storedText, type DeviceSettingsMap, type QuickProfile } from '../prefs/preferences';

function storedProfile(entry: unknown): QuickProfile | undefined {
  if (!isRecord(entry) || !isRecord(entry.devices)) return undefined;
  const id = storedText(entry.id);
  const name = storedText(entry.name);
  if (id === undefined || name === undefined) return undefined;
  const appExe = storedText(entry.appExe);
  return { id, name, ...(appExe !== undefined && { appExe }), devices: entry.devices };
}

// Keeps the stored profiles that can be shown and applied, an application name of the wrong
// form counting as none; anything else is left out.
export function storedProfiles(stored: unknown): QuickProfile[] {
  if (!Array.isArray(stored)) return [];
  return stored.map(storedProfile).filter((profile) => profile !== undefined);
}

export function copySettings(settings: DeviceSettingsMap): DeviceSettingsMap {
  const copy: DeviceSettingsMap = {};
  for (const [id, entry] of Object.entries(settings)) copy[id] = { ...entry };
  return copy;
}

export function withProfile(profiles: QuickProfile[], profile: QuickProfile): QuickProfile[] {
  const name = profile.name.toLowerCase();
  return [...profiles.filter((existing) => existing.name.toLowerCase() !== name), profile];
}

export function newProfileId(): string {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') {
    return crypto.randomUUID();
  }
  return `profile-${Date.now()}-${Math.random().toString(16).slice(2)}`;
}

const KIND_WORDS = { headphones: 'Fones', digital: 'Digital', speaker: 'Caixa' } as const;

export function suggestProfileName(devices: OutputDevice[], settings: DeviceSettingsMap): string {
  const ticked = devices.filter((device) => settings[device.id]?.selected === true);
  if (ticked.length === 0) return 'Meu perfil';
  return ticked
    .slice(0, 2)
    .map((device) => KIND_WORDS[deviceKind(device.name)])
    .join(' + ');
}
