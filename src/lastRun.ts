import type { OutputSelection } from './native';
import { isRecord, storedNumber, storedText, type DeviceSettingsMap, type PagePreferences } from './prefs/preferences';

export interface LastRunPlan {
  appExe: string | undefined;
  devices: unknown;
}

// What a start from the tray uses: the stored last run, or the screen where it says nothing.
export function lastRunPlan(
  preferences: PagePreferences,
  selectedExe: string | undefined,
  config: DeviceSettingsMap,
): LastRunPlan {
  const lastRun = isRecord(preferences.lastRun) ? preferences.lastRun : {};
  return {
    appExe: storedText(lastRun.appExe) ?? selectedExe,
    devices: isRecord(lastRun.devices) ? lastRun.devices : config,
  };
}

// The ticked entries in stored order, their values sent as stored; a missing value, or one that
// is not a number, is left out so that the native defaults apply.
export function lastRunOutputs(devices: unknown): OutputSelection[] {
  if (!isRecord(devices)) return [];
  const outputs: OutputSelection[] = [];
  for (const [id, entry] of Object.entries(devices)) {
    if (!isRecord(entry) || entry.selected !== true) continue;
    const volume = storedNumber(entry.volume);
    const delayMs = storedNumber(entry.delayMs);
    outputs.push({ id, ...(volume !== undefined && { volume }), ...(delayMs !== undefined && { delayMs }) });
  }
  return outputs;
}
