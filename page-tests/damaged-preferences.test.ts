import { describe, expect, it } from 'vitest';
import { advance } from './browser';
import { chrome, headset, speakers, spotify, startingHost, tv } from './fixtures';
import { eventually, texts, toastKinds, useBrowser } from './session';

const open = useBrowser();
const TOGGLE = 'wendrel://toggle';

// One stored record with the given value in every field where it is of the wrong type: the
// source app, the device settings, each field of a profile and of the last run.
function damagedRecord(value: unknown) {
  const entry = { selected: true, volume: value, delayMs: value };
  return {
    appExe: value,
    devices: { [speakers.id]: entry, [tv.id]: value },
    profiles: [
      { id: 'app', name: 'App', appExe: value, devices: { [headset.id]: entry, [tv.id]: value } },
      { id: value, name: 'Sem id', devices: {} },
      { id: 'name', name: value, devices: {} },
      { id: 'devices', name: 'Mapa', devices: value },
      value,
    ],
    lastRun: { appExe: spotify.exe, appName: value, devices: { [headset.id]: entry, [tv.id]: value } },
  };
}

const cases: { kind: string; value: unknown; chips: string[]; fromTray: Record<string, unknown> }[] = [
  { kind: 'a number', value: 7, chips: ['App'], fromTray: { id: headset.id, volume: 7, delayMs: 7 } },
  { kind: 'an object', value: { text: 'x' }, chips: ['App', 'Mapa'], fromTray: { id: headset.id } },
  { kind: 'an array', value: ['chrome.exe'], chips: ['App'], fromTray: { id: headset.id } },
  { kind: 'null', value: null, chips: ['App'], fromTray: { id: headset.id } },
  // Text is the right form for names and ids, so only the numbers are damaged here.
  { kind: 'numeric text', value: '0.5', chips: ['App', 'Sem id', '0.5'], fromTray: { id: headset.id } },
];

describe('a damaged stored record', () => {
  it.each(cases)('with $kind renders, applies its profiles and starts from the tray and the dock', async ({ value, chips, fromTray }) => {
    const { page, host } = await open({ stored: JSON.stringify(damagedRecord(value)), host: startingHost() });
    const source = page.getByRole('combobox', { name: 'App de origem' });
    await eventually(() => source.inputValue()).toBe(String(chrome.pid));
    expect(await page.locator('.device.on .device-name').allInnerTexts()).toEqual([speakers.name]);
    expect(await page.locator('.chip-apply').allInnerTexts()).toEqual(chips);

    for (const chip of chips) await page.getByRole('button', { name: chip, exact: true }).click();
    await page.getByRole('button', { name: 'App', exact: true }).click();
    expect(await source.inputValue()).toBe(String(chrome.pid));
    expect(await page.locator('.device.on .device-name').allInnerTexts()).toEqual([headset.name]);
    expect((await toastKinds(page)).at(-1)).toBe('info: Perfil "App" aplicado.');

    await eventually(() => host.listening(TOGGLE)).toBe(true);
    await host.emit(TOGGLE);
    await eventually(() => host.count('start_engine')).toBe(1);
    const [tray] = await host.calls('start_engine');
    expect(tray.payload).toEqual({ appPid: spotify.pid, appName: spotify.name, outputs: [fromTray] });
    await eventually(() => texts(page.locator('.dock .btn'))).toEqual(['Parar duplicação']);
    await advance(page, 350);
    await host.emit(TOGGLE);
    await eventually(() => texts(page.locator('.dock .btn'))).toEqual(['Iniciar duplicação']);

    await page.getByRole('button', { name: 'Iniciar duplicação' }).click();
    await eventually(() => host.count('start_engine')).toBe(2);
    const dock = (await host.calls('start_engine'))[1];
    expect(dock.payload).toEqual({
      appPid: spotify.pid,
      appName: spotify.name,
      outputs: [{ id: headset.id, volume: expect.any(Number), delayMs: expect.any(Number) }],
    });
    expect(await host.count('show_main_window')).toBe(0);
  });
});
