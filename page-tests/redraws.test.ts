import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { advance, settle } from './browser';
import { ok } from './fake-host';
import { chrome, headset, output, running, speakers, tv } from './fixtures';
import { redraws, setVisibility } from './redraws';
import { eventually, texts, toastKinds, toggleDevice, useBrowser } from './session';

const open = useBrowser();
const STEADY = running([output(speakers), output(headset)]);
const HEADSET_ERROR = 'Dispositivo removido. Tentando reconectar…';

const miniMeters = (page: Page) =>
  page.locator('.mini-meter-bar').evaluateAll((bars) => bars.map((bar) => (bar as HTMLElement).style.width));
const dockMeter = (page: Page) => page.locator('.meter-bar').evaluate((bar) => (bar as HTMLElement).style.width);

// The inline value that the stepped motion gives the dock's live dot.
const dockDotMotion = (page: Page) =>
  page.locator('.dock-dot').evaluate((dot) => (dot as HTMLElement).style.getPropertyValue('--motion'));

// Running on the speakers and the headset, after a few polls of the same answer.
async function duplicating(software = false) {
  const opened = await open({
    watchRedraws: true,
    software,
    host: {
      list_apps: ok([chrome]),
      list_output_devices: ok([speakers, headset, tv]),
      start_engine: ok(STEADY),
      get_engine_status: ok(STEADY),
      stop_engine: ok(null),
    },
  });
  const { page, host } = opened;
  await toggleDevice(page, headset.name);
  await page.getByRole('button', { name: 'Iniciar duplicação' }).click();
  await eventually(() => host.count('get_engine_status')).toBe(1);
  await advance(page, 700);
  expect(await miniMeters(page)).toEqual(['28%', '28%']);
  expect(await dockMeter(page)).toBe('42%');
  await redraws(page);
  return opened;
}

describe('what a poll draws', () => {
  it('draws nothing for an answer that shows what the screen shows, and only the meter of a new level', async () => {
    const { page, host } = await duplicating();
    await host.set('get_engine_status', ok({ ...STEADY, outputs: STEADY.outputs.map((entry) => ({ ...entry, underruns: 7 })) }));
    await advance(page, 1050);
    expect(await host.count('get_engine_status')).toBe(6);
    expect(await redraws(page)).toEqual([]);

    await host.set('get_engine_status', ok(running([output(speakers), output(headset, { level: 0.5 })])));
    await advance(page, 350);
    expect(await redraws(page)).toEqual([['span.mini-meter', 'span.mini-meter-bar']]);
    expect(await miniMeters(page)).toEqual(['28%', '70%']);
  });

  it('lets the dock meter come to rest once the sound has gone', async () => {
    const { page, host } = await duplicating();
    await host.set('get_engine_status', ok(running([output(speakers, { level: 0 }), output(headset, { level: 0 })], { level: 0 })));
    await advance(page, 350 * 60);
    expect(await dockMeter(page)).toBe('0%');
    await redraws(page);
    await advance(page, 350 * 5);
    expect(await redraws(page)).toEqual([]);
  });

  it('draws nothing while the page is hidden and the last answer once it is shown', async () => {
    const { page, host } = await duplicating();
    await setVisibility(page, 'hidden');
    await host.set('get_engine_status', ok(running([output(speakers, { level: 0.1 }), output(headset, { level: 0.6 })], { level: 0.05 })));
    await advance(page, 700);
    await host.set('get_engine_status', ok(running([output(speakers, { level: 0.5 }), output(headset, { level: 0.25 })], { level: 0.05 })));
    await advance(page, 350);
    const times = (await host.calls('get_engine_status')).map((call) => call.at);
    expect(times.slice(-4).map((at) => at - times[times.length - 4])).toEqual([0, 350, 700, 1050]);
    expect(await redraws(page)).toEqual([]);
    expect(await miniMeters(page)).toEqual(['28%', '28%']);

    await setVisibility(page, 'visible');
    await eventually(() => miniMeters(page)).toEqual(['70%', '35%']);
    // 0.3 decayed three times: 0.3 × 0.8³ × 140 %.
    expect(parseFloat(await dockMeter(page))).toBeCloseTo(21.504, 5);
  });

  it('takes what is not drawing at once while hidden: a notice, and the end of the run', async () => {
    const { page, host } = await duplicating();
    await setVisibility(page, 'hidden');
    await host.set('get_engine_status', ok(running([output(speakers), output(headset, { error: HEADSET_ERROR })])));
    await advance(page, 350);
    expect(await toastKinds(page)).toEqual([
      'success: Duplicação iniciada.',
      `error: Saída "${headset.name}" desconectada. Tentando reconectar...`,
    ]);
    expect(await page.locator('.device-error').count()).toBe(0);

    await host.set('get_engine_status', ok(running(STEADY.outputs, { running: false, error: 'A captura de áudio falhou.' })));
    await advance(page, 350);
    expect(await texts(page.locator('.dock .btn'))).toEqual(['Iniciar duplicação']);
    expect(await texts(page.locator('.notice'))).toEqual(['A captura de áudio falhou.']);
    const polls = await host.count('get_engine_status');
    await advance(page, 1400);
    expect(await host.count('get_engine_status')).toBe(polls);
  });
});

describe('where the page paints in software', () => {
  it('draws a new level in the frame of the next step of the live dots, not in one of its own', async () => {
    const { page, host } = await duplicating(true);
    await host.hold('get_engine_status');
    const polls = await host.count('get_engine_status');
    while ((await host.count('get_engine_status')) === polls) await advance(page, 10);
    // The answer comes halfway between two steps of the motion.
    const motion = await dockDotMotion(page);
    while ((await dockDotMotion(page)) === motion) await advance(page, 1);
    await advance(page, 50);
    const stepped = await dockDotMotion(page);
    await host.release('get_engine_status', ok(running([output(speakers), output(headset, { level: 0.5 })])));
    await settle(page);
    expect(await miniMeters(page)).toEqual(['28%', '28%']);

    await advance(page, 50);
    expect(await miniMeters(page)).toEqual(['28%', '70%']);
    expect(await dockDotMotion(page)).not.toBe(stepped);
  });
});
