import type { AppInfo, OutputDevice } from '../native';
import {
  defaultDeviceSettings,
  deviceSettingsFromPreferences,
  normalizeDeviceSettings,
  storedEntry,
  storedText,
  type DeviceSettings,
  type DeviceSettingsMap,
  type PagePreferences,
} from '../prefs/preferences';

export interface AppSelection {
  apps: AppInfo[];
  appPid: number | null;
}

export const UNSET_DEVICE: DeviceSettings = { selected: false, volume: 1, delayMs: 0 };

const sameExe = (exe: string, name: string) => exe.toLowerCase() === name.toLowerCase();

export function findAppByExe(apps: AppInfo[], exe: string): AppInfo | undefined {
  return apps.find((app) => sameExe(app.exe, exe));
}

export function pickSourceApp(apps: AppInfo[], storedExe: unknown): number | null {
  const exe = storedText(storedExe);
  const stored = exe === undefined ? undefined : findAppByExe(apps, exe);
  if (stored) return stored.pid;
  const chrome = apps.filter((app) => sameExe(app.exe, 'chrome.exe'));
  const picked = chrome.find((app) => app.active) ?? chrome[0] ?? apps[0];
  return picked ? picked.pid : null;
}

export function takeAppList(
  current: AppSelection,
  apps: AppInfo[],
  storedExe: unknown,
): AppSelection {
  const keeps = current.appPid !== null && apps.some((app) => app.pid === current.appPid);
  return { apps, appPid: keeps ? current.appPid : pickSourceApp(apps, storedExe) };
}

// A device list that arrives after the first one: known settings stay, even for devices that
// are gone, and newcomers start as the default device would.
export function takeLaterDeviceList(
  config: DeviceSettingsMap,
  devices: OutputDevice[],
  preferences: PagePreferences,
): DeviceSettingsMap {
  if (Object.keys(config).length === 0) return deviceSettingsFromPreferences(devices, preferences);
  const next = { ...config };
  for (const device of devices) {
    if (!Object.hasOwn(next, device.id)) next[device.id] = defaultDeviceSettings(device);
  }
  return next;
}

export function applyStoredSettings(config: DeviceSettingsMap, stored: unknown): DeviceSettingsMap {
  const next: DeviceSettingsMap = {};
  for (const [id, settings] of Object.entries(config)) {
    const entry = storedEntry(stored, id);
    next[id] = entry ? normalizeDeviceSettings(entry) : { ...settings, selected: false };
  }
  return next;
}

export type DeviceKind = 'headphones' | 'digital' | 'speaker';

const HEADPHONE_WORDS = ['fone', 'headphone', 'headset', 'earbud', 'buds', 'auricular', 'cloud'];
const DIGITAL_WORDS = ['digital', 'hdmi', 'display', 'monitor', 'spdif', 'optical'];
const TV_WORD = /tv(?![A-Za-z0-9_])/;

export function deviceKind(name: string): DeviceKind {
  const lower = name.toLowerCase();
  if (HEADPHONE_WORDS.some((word) => lower.includes(word))) return 'headphones';
  if (DIGITAL_WORDS.some((word) => lower.includes(word)) || TV_WORD.test(lower)) return 'digital';
  return 'speaker';
}

export function isWirelessName(name: string): boolean {
  const lower = name.toLowerCase();
  return ['bluetooth', 'wireless', 'sem fio'].some((word) => lower.includes(word));
}

export function selectedDevices(devices: OutputDevice[], config: DeviceSettingsMap): OutputDevice[] {
  return devices.filter((device) => config[device.id]?.selected === true);
}
