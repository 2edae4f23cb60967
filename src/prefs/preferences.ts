// The page's one lasting record in local storage. Every reader tolerates stored values of the
// wrong shape: a damaged record must never stop the page.
import type { OutputDevice } from '../native';

export const PREFERENCES_KEY = 'wendrel.prefs.v1';

export interface DeviceSettings {
  selected: boolean;
  volume: number;
  delayMs: number;
}

export type DeviceSettingsMap = Record<string, DeviceSettings>;

export interface QuickProfile {
  id: string;
  name: string;
  appExe?: string;
  // As stored: its entries are normalised when the profile is applied.
  devices: Record<string, unknown>;
}

export interface LastRun {
  appExe: string;
  appName: string;
  devices: DeviceSettingsMap;
}

// Stored values come from an earlier build or a damaged store, so their fields are unknown.
export interface PagePreferences {
  appExe?: unknown;
  devices?: unknown;
  profiles?: unknown;
  lastRun?: unknown;
}

export type PreferencesPatch = {
  appExe?: string | undefined;
  devices?: DeviceSettingsMap;
  profiles?: QuickProfile[];
  lastRun?: LastRun;
};

// The forms a reader of a stored field accepts; a value of any other form counts as absent.
export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export function storedText(value: unknown): string | undefined {
  return typeof value === 'string' && value !== '' ? value : undefined;
}

export function storedNumber(value: unknown): number | undefined {
  return typeof value === 'number' && Number.isFinite(value) ? value : undefined;
}

export function readPreferences(): PagePreferences {
  try {
    const text = window.localStorage.getItem(PREFERENCES_KEY);
    if (!text) return {};
    const parsed: unknown = JSON.parse(text);
    return isRecord(parsed) ? parsed : {};
  } catch {
    return {};
  }
}

export function writePreferences(record: PagePreferences): void {
  try {
    window.localStorage.setItem(PREFERENCES_KEY, JSON.stringify(record));
  } catch {
    // Storage full or unavailable: the page keeps what it holds in memory.
  }
}

export function mergePreferences(patch: PreferencesPatch): void {
  const merged: Record<string, unknown> = { ...readPreferences() };
  for (const key of Object.keys(patch) as (keyof PreferencesPatch)[]) {
    merged[key] = patch[key];
  }
  writePreferences(merged);
}

export function clamp(value: number, low: number, high: number): number {
  return Math.min(high, Math.max(low, value));
}

// Stored device settings accept numeric text as well as numbers.
function convertedNumber(value: unknown): number {
  const number = Number(value);
  return Number.isNaN(number) ? 0 : number;
}

export function normalizeDeviceSettings(entry: unknown): DeviceSettings {
  const stored = isRecord(entry) ? entry : {};
  return {
    selected: Boolean(stored.selected),
    volume: clamp(convertedNumber(stored.volume), 0, 1.2),
    delayMs: Math.round(clamp(convertedNumber(stored.delayMs), 0, 500)),
  };
}

export function defaultDeviceSettings(device: OutputDevice): DeviceSettings {
  return { selected: device.isDefault, volume: 1, delayMs: 0 };
}

// An entry of a stored settings map, or undefined when the map holds none for that id.
export function storedEntry(map: unknown, id: string): Record<string, unknown> | undefined {
  if (!isRecord(map) || !Object.prototype.hasOwnProperty.call(map, id)) return undefined;
  const entry = map[id];
  return isRecord(entry) ? entry : undefined;
}

export function deviceSettingsFromPreferences(
  devices: OutputDevice[],
  record: PagePreferences,
): DeviceSettingsMap {
  const settings: DeviceSettingsMap = {};
  for (const device of devices) {
    const entry = storedEntry(record.devices, device.id);
    settings[device.id] = entry ? normalizeDeviceSettings(entry) : defaultDeviceSettings(device);
  }
  return settings;
}
