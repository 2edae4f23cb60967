import { describe, expect, it } from 'vitest';
import { advance, stored } from './browser';
import { fail, ok } from './fake-host';
import { STARTED, chrome, headset, speakers, spotify, startingHost as host, tv } from './fixtures';
import { eventually, texts, toastKinds, useBrowser } from './session';

const open = useBrowser();
const TOGGLE = 'wendrel://toggle';

const lastRun = {
  appExe: 'Spotify.exe',
  appName: 'Spotify',
  devices: {
    [headset.id]: { selected: true, volume: 0.5, delayMs: 120 },
    [speakers.id]: { selected: false, volume: 1, delayMs: 0 },
    'sink-unplugged': { selected: true },
  },
};

describe('the toggle event', () => {
  it('starts from the last run without showing the window, then stops and stores the run', async () => {
    const { page, host: native } = await open({ stored: JSON.stringify({ lastRun }), host: host() });
    await eventually(() => native.listening(TOGGLE)).toBe(true);
    await native.emit(TOGGLE);
    await eventually(() => native.count('start_engine')).toBe(1);
    const [start] = await native.calls('start_engine');
    expect(start.payload).toEqual({
      appPid: spotify.pid,
      appName: spotify.name,
      outputs: [{ id: headset.id, volume: 0.5, delayMs: 120 }, { id: 'sink-unplugged' }],
    });
    expect(await native.count('list_apps')).toBe(2);
    expect(await page.getByRole('combobox', { name: 'App de origem' }).inputValue()).toBe(String(spotify.pid));
    expect(await page.locator('.device.on .device-name').allInnerTexts()).toEqual([headset.name]);
    await eventually(() => toastKinds(page)).toEqual(['success: Duplicação iniciada.']);
    expect((await stored(page))?.lastRun).toEqual(lastRun);

    await advance(page, 350);
    await native.emit(TOGGLE);
    await eventually(() => toastKinds(page)).toEqual(['success: Duplicação iniciada.', 'info: Duplicação parada.']);
    expect(await native.count('show_main_window')).toBe(0);
    expect((await stored(page))?.lastRun).toEqual({
      appExe: 'Spotify.exe',
      appName: 'Spotify',
      devices: {
        [speakers.id]: { selected: false, volume: 1, delayMs: 0 },
        [headset.id]: { selected: true, volume: 0.5, delayMs: 120 },
        [tv.id]: { selected: false, volume: 1, delayMs: 0 },
      },
    });
  });

  it('acts on toggles at 0 and 400 ms and ignores the one at 200 ms', async () => {
    const { page, host: native } = await open({ stored: JSON.stringify({ lastRun }), host: host() });
    await eventually(() => native.listening(TOGGLE)).toBe(true);
    await native.emit(TOGGLE);
    await eventually(() => native.count('start_engine')).toBe(1);
    await eventually(() => texts(page.locator('.dock .btn'))).toEqual(['Parar duplicação']);
    await advance(page, 200);
    await native.emit(TOGGLE);
    await advance(page, 200);
    await native.emit(TOGGLE);
    await eventually(() => native.count('stop_engine')).toBe(1);
    await advance(page, 1000);
    expect(await native.count('start_engine')).toBe(1);
    expect(await native.count('stop_engine')).toBe(1);
    expect(await native.count('list_apps')).toBe(2);
  });

  it('ignores a toggle while a start from the dock is under way', async () => {
    const { page, host: native } = await open({ stored: JSON.stringify({ lastRun }), host: host() });
    await eventually(() => native.listening(TOGGLE)).toBe(true);
    await native.hold('start_engine');
    await page.getByRole('button', { name: 'Iniciar duplicação' }).click();
    await eventually(() => texts(page.locator('.dock .btn'))).toEqual(['Iniciando...']);
    await native.emit(TOGGLE);
    await advance(page, 100);
    await native.release('start_engine', ok(STARTED));
    await eventually(() => texts(page.locator('.dock .btn'))).toEqual(['Parar duplicação']);
    expect(await native.count('list_apps')).toBe(1);
    expect(await native.count('start_engine')).toBe(1);
    expect(await native.count('stop_engine')).toBe(0);
  });

  it.each([
    ['nothing is stored and no app is listed', undefined, { list_apps: ok([]) }, 'Nenhuma configuração salva. Inicie a duplicação uma vez.'],
    [
      'the last run ticks no output',
      { lastRun: { ...lastRun, devices: { [headset.id]: { selected: false } } } },
      {},
      'Nenhuma saída marcada na última configuração.',
    ],
    ['the app list fails', { lastRun }, { list_apps: [ok([chrome, spotify]), fail('Falha interna na thread de áudio.')] }, 'Falha interna na thread de áudio.'],
    ['the app is not running', { lastRun: { ...lastRun, appExe: 'VLC.EXE' } }, {}, 'Abra VLC.EXE antes de iniciar pela bandeja.'],
    [
      'the native start refuses a device that is gone',
      { lastRun },
      { start_engine: fail('Um dos dispositivos selecionados não foi encontrado. Atualize a lista de saídas.') },
      'Um dos dispositivos selecionados não foi encontrado. Atualize a lista de saídas.',
    ],
  ])('shows the window with a notice when %s', async (_, preferences, extra, message) => {
    const { page, host: native } = await open({
      ...(preferences && { stored: JSON.stringify(preferences) }),
      host: host({ show_main_window: fail('sem janela'), ...extra }),
    });
    await eventually(() => native.listening(TOGGLE)).toBe(true);
    await native.emit(TOGGLE);
    await eventually(() => native.count('show_main_window')).toBe(1);
    expect(await toastKinds(page)).toEqual([`error: ${message}`]);
    expect(await texts(page.locator('.dock .btn'))).toEqual(['Iniciar duplicação']);
  });

  it('starts from the screen when nothing was stored yet', async () => {
    const { page, host: native } = await open({ host: host() });
    await eventually(() => page.getByRole('combobox', { name: 'App de origem' }).inputValue()).toBe(String(chrome.pid));
    await eventually(() => native.listening(TOGGLE)).toBe(true);
    await native.emit(TOGGLE);
    await eventually(() => native.count('start_engine')).toBe(1);
    expect((await native.calls('start_engine'))[0].payload).toEqual({
      appPid: chrome.pid,
      appName: chrome.name,
      outputs: [{ id: speakers.id, volume: 1, delayMs: 0 }],
    });
  });
});
