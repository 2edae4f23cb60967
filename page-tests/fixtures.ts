// Small native records for the page tests.
import type { AppInfo, EngineStatus, OutputDevice, OutputStatus } from '../src/native';
import { ok, type HostScript } from './fake-host';

export const chrome: AppInfo = { pid: 4242, name: 'Google Chrome', exe: 'chrome.exe', active: true };
export const spotify: AppInfo = { pid: 5151, name: 'Spotify', exe: 'Spotify.exe', active: false };
export const firefox: AppInfo = { pid: 6161, name: 'Firefox', exe: 'firefox.exe', active: true };

export const speakers: OutputDevice = { id: 'sink-speakers', name: 'Alto-falantes (Realtek)', isDefault: true };
export const headset: OutputDevice = { id: 'sink-headset', name: 'Fone JBL Bluetooth', isDefault: false };
export const tv: OutputDevice = { id: 'sink-tv', name: 'LG TV (HDMI)', isDefault: false };

export function output(device: OutputDevice, fields: Partial<OutputStatus> = {}): OutputStatus {
  return {
    id: device.id,
    name: device.name,
    volume: 1,
    delayMs: 0,
    level: 0.2,
    underruns: 0,
    dropped: 0,
    reconnects: 0,
    error: null,
    ...fields,
  };
}

export function running(outputs: OutputStatus[], fields: Partial<EngineStatus> = {}): EngineStatus {
  return { running: true, appName: 'Google Chrome', level: 0.3, error: null, outputs, ...fields };
}

export const IDLE: EngineStatus = { running: false, appName: null, level: 0, error: null, outputs: [] };

export const STARTED = running([output(speakers)]);

// A host with two apps and three devices whose engine starts and stops, for starts from the
// tray and the dock.
export function startingHost(extra: HostScript = {}): HostScript {
  return {
    list_apps: ok([chrome, spotify]),
    list_output_devices: ok([speakers, headset, tv]),
    start_engine: ok(STARTED),
    get_engine_status: ok(STARTED),
    stop_engine: ok(null),
    show_main_window: ok(null),
    ...extra,
  };
}
