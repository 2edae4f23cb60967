import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { advance, stored } from './browser';
import { fail, ok, type HostScript } from './fake-host';
import { IDLE, chrome, headset, output, running, speakers, tv } from './fixtures';
import { eventually, texts, toastKinds, toggleDevice, useBrowser } from './session';

const open = useBrowser();
const devices = [speakers, headset, tv];
const STARTED = running([output(speakers), output(headset)]);

function engineHost(extra: HostScript = {}): HostScript {
  return {
    list_apps: ok([chrome]),
    list_output_devices: ok(devices),
    start_engine: ok(STARTED),
    get_engine_status: ok(STARTED),
    stop_engine: ok(null),
    ...extra,
  };
}

const dockButton = (page: Page) => page.locator('.dock .btn');
const meterWidth = (page: Page) => page.locator('.meter-bar').evaluate((bar) => (bar as HTMLElement).style.width);

async function startWithHeadset(page: Page) {
  await toggleDevice(page, headset.name);
  await page.getByRole('button', { name: 'Iniciar duplicação' }).click();
}

describe('start and stop from the dock', () => {
  it('starts with the ticked devices in list order and their settings, then stops', async () => {
    const { page, host } = await open({ host: engineHost() });
    await toggleDevice(page, headset.name);
    await page.getByRole('spinbutton', { name: `Delay de ${headset.name} em milissegundos` }).fill('15');
    await page.getByRole('slider', { name: `Volume de ${speakers.name}` }).fill('40');
    expect(await host.count('set_output_volume')).toBe(0);
    expect(await host.count('set_output_delay')).toBe(0);
    await page.getByRole('button', { name: 'Iniciar duplicação' }).click();
    await eventually(() => toastKinds(page)).toEqual(['success: Duplicação iniciada.']);
    const [call] = await host.calls('start_engine');
    expect(call.payload).toEqual({
      appPid: chrome.pid,
      appName: chrome.name,
      outputs: [
        { id: speakers.id, volume: 0.4, delayMs: 0 },
        { id: headset.id, volume: 1, delayMs: 15 },
      ],
    });
    expect(await texts(page.locator('.status-pill'))).toEqual(['Rodando']);
    expect(await texts(page.locator('.dock-info'))).toEqual(['Google Chrome 2 saídas ativas']);
    expect(await page.getByRole('checkbox', { name: speakers.name }).isDisabled()).toBe(true);
    expect(await page.getByRole('combobox', { name: 'App de origem' }).isDisabled()).toBe(true);
    expect(await page.getByRole('button', { name: 'Atualizar' }).first().isDisabled()).toBe(true);
    expect((await stored(page))?.lastRun).toEqual({
      appExe: 'chrome.exe',
      appName: chrome.name,
      devices: {
        [speakers.id]: { selected: true, volume: 0.4, delayMs: 0 },
        [headset.id]: { selected: true, volume: 1, delayMs: 15 },
        [tv.id]: { selected: false, volume: 1, delayMs: 0 },
      },
    });

    await host.hold('stop_engine');
    await dockButton(page).click();
    expect(await texts(dockButton(page))).toEqual(['Parando...']);
    expect(await dockButton(page).isDisabled()).toBe(true);
    await host.release('stop_engine', ok(null));
    await eventually(() => toastKinds(page)).toEqual(['success: Duplicação iniciada.', 'info: Duplicação parada.']);
    expect(await texts(dockButton(page))).toEqual(['Iniciar duplicação']);
    expect(await texts(page.locator('.status-pill'))).toEqual(['Parado']);
  });

  it('shows "Iniciando..." while starting and the native text of a refused start', async () => {
    const { page, host } = await open({ host: engineHost() });
    await host.hold('start_engine');
    await startWithHeadset(page);
    expect(await texts(dockButton(page))).toEqual(['Iniciando...']);
    expect(await dockButton(page).isDisabled()).toBe(true);
    await host.release('start_engine', fail('Nenhuma saída de áudio pôde ser aberta.'));
    await eventually(() => toastKinds(page)).toEqual(['error: Nenhuma saída de áudio pôde ser aberta.']);
    expect(await texts(dockButton(page))).toEqual(['Iniciar duplicação']);
    expect(await page.locator('.notice').count()).toBe(0);
    expect((await stored(page))?.lastRun).toBeUndefined();
    await advance(page, 1000);
    expect(await host.count('get_engine_status')).toBe(0);
  });

  it('names an output that is already failing before announcing the start', async () => {
    const failing = running([output(speakers), output(headset, { error: 'Falha ao abrir. Tentando reconectar…' })]);
    const { page } = await open({ host: engineHost({ start_engine: ok(failing), get_engine_status: ok(failing) }) });
    await startWithHeadset(page);
    await eventually(() => toastKinds(page)).toEqual([
      `error: Saída "${headset.name}" desconectada. Tentando reconectar...`,
      'success: Duplicação iniciada.',
    ]);
    expect(await texts(page.locator('.device-error'))).toEqual(['Falha ao abrir. Tentando reconectar…']);
  });

  it('clears the page after a failed stop', async () => {
    const { page } = await open({ host: engineHost({ stop_engine: fail('Falha interna.') }) });
    await startWithHeadset(page);
    await eventually(() => texts(dockButton(page))).toEqual(['Parar duplicação']);
    await dockButton(page).click();
    await eventually(() => texts(dockButton(page))).toEqual(['Iniciar duplicação']);
    expect(await toastKinds(page)).toEqual(['success: Duplicação iniciada.', 'error: Falha interna.']);
  });
});

describe('polling while running', () => {
  it('polls at once and every 350 ms, decays the dock level and stops polling after a stop', async () => {
    const { page, host } = await open({ host: engineHost({ start_engine: ok(running([output(speakers)], { level: 0.5 })) }) });
    await host.set('get_engine_status', ok(running([output(speakers)], { level: 0.5 })));
    await page.getByRole('button', { name: 'Iniciar duplicação' }).click();
    await eventually(() => host.count('get_engine_status')).toBe(1);
    expect(await meterWidth(page)).toBe('70%');
    await host.set('get_engine_status', ok(running([output(speakers, { level: 0.25 })], { level: 0.1 })));
    await advance(page, 349);
    expect(await host.count('get_engine_status')).toBe(1);
    await advance(page, 1);
    expect(await host.count('get_engine_status')).toBe(2);
    expect(parseFloat(await meterWidth(page))).toBeCloseTo(56, 5);
    await advance(page, 350);
    expect(parseFloat(await meterWidth(page))).toBeCloseTo(44.8, 5);
    expect(await page.locator('.mini-meter-bar').evaluate((bar) => (bar as HTMLElement).style.width)).toBe('35%');
    const times = (await host.calls('get_engine_status')).map((call) => call.at);
    expect(times.map((at) => at - times[0])).toEqual([0, 350, 700]);
    await dockButton(page).click();
    await eventually(() => texts(dockButton(page))).toEqual(['Iniciar duplicação']);
    expect(await meterWidth(page)).toBe('0%');
    await advance(page, 2000);
    expect(await host.count('get_engine_status')).toBe(3);
  });

  it('pauses the background app refresh while running and restarts its 5 s period after the stop', async () => {
    const { page, host } = await open({ host: engineHost() });
    await advance(page, 3000);
    await startWithHeadset(page);
    await eventually(() => texts(dockButton(page))).toEqual(['Parar duplicação']);
    await advance(page, 10000);
    expect(await host.count('list_apps')).toBe(1);
    await dockButton(page).click();
    await eventually(() => texts(dockButton(page))).toEqual(['Iniciar duplicação']);
    await advance(page, 4999);
    expect(await host.count('list_apps')).toBe(1);
    await advance(page, 1);
    expect(await host.count('list_apps')).toBe(2);
  });

  it('shows one notice for failing polls in one run', async () => {
    const { page, host } = await open({ host: engineHost({ get_engine_status: fail('Falha interna na thread de áudio.') }) });
    await startWithHeadset(page);
    await eventually(() => host.count('get_engine_status')).toBe(1);
    await advance(page, 1400);
    expect(await host.count('get_engine_status')).toBe(5);
    expect(await toastKinds(page)).toEqual(['success: Duplicação iniciada.', 'error: Falha interna na thread de áudio.']);
    expect(await texts(dockButton(page))).toEqual(['Parar duplicação']);
  });

  it('reports an output that drops out and comes back, also between two polls', async () => {
    const { page, host } = await open({ host: engineHost() });
    await startWithHeadset(page);
    await eventually(() => host.count('get_engine_status')).toBe(1);
    const steps: [ReturnType<typeof output>, string[]][] = [
      [output(headset, { error: 'Dispositivo removido. Tentando reconectar…' }), [`error: Saída "${headset.name}" desconectada. Tentando reconectar...`]],
      [output(headset, { error: 'Outra falha. Tentando reconectar…' }), []],
      [output(headset, { reconnects: 1 }), [`success: Saída "${headset.name}" reconectada.`]],
      [output(headset, { reconnects: 2 }), [`success: Saída "${headset.name}" reconectada.`]],
      [output(headset, { reconnects: 2 }), []],
    ];
    for (const [headsetNow, expected] of steps) {
      await page.evaluate(() => document.querySelectorAll('.toast-close').forEach((button) => (button as HTMLElement).click()));
      await host.set('get_engine_status', ok(running([output(speakers), headsetNow])));
      await advance(page, 350);
      expect(await toastKinds(page)).toEqual(expected);
    }
  });

  it('ends a run that the engine ended by itself with one notice and keeps its error on screen', async () => {
    const { page, host } = await open({ host: engineHost({ set_output_delay: ok(null) }) });
    await startWithHeadset(page);
    await eventually(() => host.count('get_engine_status')).toBe(1);
    await page.getByRole('spinbutton', { name: `Delay de ${headset.name} em milissegundos` }).fill('40');
    const ended = running([output(speakers), output(headset)], {
      running: false,
      level: 0.6,
      error: 'A captura de áudio falhou: o app foi fechado.\nInicie de novo.',
    });
    await host.set('get_engine_status', ok(ended));
    await host.hold('get_engine_status');
    await advance(page, 350);
    await advance(page, 350);
    await host.release('get_engine_status', ok(ended));
    await host.release('get_engine_status', ok(ended));
    await eventually(() => texts(dockButton(page))).toEqual(['Iniciar duplicação']);
    expect(await toastKinds(page)).toEqual([
      'success: Duplicação iniciada.',
      'error: A captura de áudio falhou: o app foi fechado.\nInicie de novo.',
    ]);
    const notice = page.getByRole('alert');
    expect(await notice.innerText()).toBe('A captura de áudio falhou: o app foi fechado.\nInicie de novo.');
    expect(await meterWidth(page)).toBe('0%');
    await advance(page, 2000);
    expect(await host.count('get_engine_status')).toBe(3);
    expect(await page.getByRole('alert').count()).toBe(1);
    expect(((await stored(page))?.lastRun as { devices: Record<string, unknown> }).devices[headset.id]).toEqual({
      selected: true,
      volume: 1,
      delayMs: 40,
    });
    await host.set('get_engine_status', ok(STARTED));
    await page.getByRole('button', { name: 'Iniciar duplicação' }).click();
    await eventually(() => page.getByRole('alert').count()).toBe(0);
  });
});

describe('live changes and the sync test', () => {
  it('sends volume and delay to the running engine and reports refusals', async () => {
    const { page, host } = await open({ host: engineHost({ set_output_volume: ok(null), set_output_delay: ok(null), test_sync: ok(null) }) });
    await startWithHeadset(page);
    await eventually(() => texts(dockButton(page))).toEqual(['Parar duplicação']);
    await page.getByRole('slider', { name: `Volume de ${headset.name}` }).fill('35');
    const delay = page.getByRole('spinbutton', { name: `Delay de ${headset.name} em milissegundos` });
    for (const [typed, shown] of [
      ['600', '500'],
      ['', '0'],
      ['15', '15'],
    ]) {
      await delay.fill(typed);
      expect(await delay.inputValue()).toBe(shown);
    }
    expect((await host.calls('set_output_volume')).map((call) => call.payload)).toEqual([{ deviceId: headset.id, volume: 0.35 }]);
    expect((await host.calls('set_output_delay')).map((call) => call.payload)).toEqual([
      { deviceId: headset.id, delayMs: 500 },
      { deviceId: headset.id, delayMs: 0 },
      { deviceId: headset.id, delayMs: 15 },
    ]);
    expect(await texts(page.locator('.device.on .value'))).toEqual(['100%', '35%']);

    await page.getByRole('button', { name: 'Testar sincronia' }).click();
    await eventually(() => toastKinds(page)).toContain('info: Clique enviado. Ajuste o delay até ouvir um único clique.');
    await host.set('set_output_volume', fail('Falha ao mudar o volume.'));
    await page.getByRole('slider', { name: `Volume de ${speakers.name}` }).fill('80');
    await eventually(() => toastKinds(page)).toContain('error: Falha ao mudar o volume.');
    expect(await texts(page.locator('.device.on .value'))).toEqual(['80%', '35%']);
  });

  it('offers the sync test only while running and while some output has no error', async () => {
    const allFailing = running([output(speakers, { error: 'A. Tentando reconectar…' }), output(headset, { error: 'B. Tentando reconectar…' })]);
    const { page, host } = await open({ host: engineHost({ start_engine: ok(allFailing), get_engine_status: ok(allFailing) }) });
    expect(await page.getByRole('button', { name: 'Testar sincronia' }).count()).toBe(0);
    await startWithHeadset(page);
    const sync = page.getByRole('button', { name: 'Testar sincronia' });
    await eventually(() => sync.count()).toBe(1);
    expect(await sync.isDisabled()).toBe(true);
    expect(await sync.getAttribute('title')).toBe('Emite um clique em todas as saídas; ajuste o delay até ouvir um único clique');
    await host.set('get_engine_status', ok(running([output(speakers), output(headset, { error: 'B. Tentando reconectar…' })])));
    await advance(page, 350);
    expect(await sync.isDisabled()).toBe(false);
  });

  it('keeps the engine idle: a stopped page sends no live change', async () => {
    const { page, host } = await open({ host: engineHost({ get_engine_status: ok(IDLE) }) });
    await page.getByRole('slider', { name: `Volume de ${speakers.name}` }).fill('20');
    await page.getByRole('spinbutton', { name: `Delay de ${speakers.name} em milissegundos` }).fill('30');
    expect(await host.count('set_output_volume')).toBe(0);
    expect(await host.count('set_output_delay')).toBe(0);
    expect(((await stored(page))?.devices as Record<string, unknown>)[speakers.id]).toEqual({ selected: true, volume: 0.2, delayMs: 30 });
  });
});
