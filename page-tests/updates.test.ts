import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { START_TIME, advance, settle } from './browser';
import { fail, ok, type Answer, type FakeHost, type HostScript } from './fake-host';
import { eventually, texts, toastKinds, useBrowser } from './session';

const open = useBrowser();

const CHECK = 'plugin:updater|check';
const INSTALL = 'plugin:updater|download_and_install';
const CLOSE = 'plugin:resources|close';
const HOUR = 3_600_000;

const offer = (version: string, rid = 1, body: string | null = 'Correções\nMais estabilidade') =>
  ok({ rid, currentVersion: '0.1.0', version, date: '2026-12-01T10:00:00Z', body });
const NONE = ok(null);

function updateHost(check: Answer | Answer[], extra: HostScript = {}): HostScript {
  return {
    list_apps: ok([]),
    list_output_devices: ok([]),
    show_main_window: ok(null),
    [CLOSE]: ok(null),
    [CHECK]: check,
    ...extra,
  };
}

const banner = (page: Page) => page.locator('.update-banner');
const bannerText = (page: Page) => texts(banner(page));
const bar = (page: Page) => page.locator('.update-progress-bar');

async function checkTimes(host: FakeHost): Promise<number[]> {
  return (await host.calls(CHECK)).map((call) => call.at - START_TIME);
}

async function openAbout(page: Page) {
  await page.getByRole('button', { name: 'Sobre o Wendrel' }).click();
}

// Sends one message on the channel of the held download call.
async function sendProgress(page: Page, host: FakeHost, message: unknown) {
  const [call] = await host.calls(INSTALL);
  const channel = Number(String((call.payload as { onEvent: string }).onEvent).replace('__CHANNEL__:', ''));
  await page.evaluate(
    ([id, body]) =>
      (window as unknown as { __WENDREL_BRIDGE__: { callback(id: number, message: unknown): void } }).__WENDREL_BRIDGE__.callback(
        id as number,
        body,
      ),
    [channel, message] as const,
  );
  await settle(page);
}

async function showOffer(page: Page) {
  await advance(page, 4000);
  await eventually(() => bannerText(page)).toEqual([expect.stringContaining('Atualização disponível')]);
}

describe('automatic checks', () => {
  it('checks 4 s after load and then each hour, with a 15 s time-out', async () => {
    const { page, host } = await open({ host: updateHost(NONE) });
    await advance(page, 3999);
    expect(await host.count(CHECK)).toBe(0);
    await advance(page, 1);
    await advance(page, HOUR - 4000);
    await advance(page, HOUR);
    expect(await checkTimes(host)).toEqual([4000, HOUR, 2 * HOUR]);
    expect((await host.calls(CHECK)).map((call) => call.payload)).toEqual([{ timeout: 15000 }, { timeout: 15000 }, { timeout: 15000 }]);
    expect(await toastKinds(page)).toEqual([]);
  });

  it('fails silently and shows no banner', async () => {
    const { page, host } = await open({ host: updateHost(fail('o servidor de atualizações respondeu com o código HTTP 500.')) });
    await advance(page, 4000);
    await advance(page, HOUR - 4000);
    expect(await host.count(CHECK)).toBe(2);
    expect(await toastKinds(page)).toEqual([]);
    expect(await banner(page).count()).toBe(0);
  });

  it('announces a found update with its version and notes, and stops checking while it waits', async () => {
    const { page, host } = await open({ host: updateHost(offer('0.2.0')) });
    await advance(page, 4000);
    await eventually(() => toastKinds(page)).toEqual(['info: Atualização 0.2.0 disponível.']);
    expect(await banner(page).getAttribute('role')).toBe('status');
    expect(await banner(page).getAttribute('aria-live')).toBe('polite');
    expect(await texts(page.locator('.update-title'))).toEqual(['Atualização disponível v0.2.0']);
    expect(await page.locator('.update-notes').innerText()).toBe('Correções\nMais estabilidade');
    expect(await texts(page.locator('.update-actions button'))).toEqual(['Atualizar agora', 'Depois']);
    await advance(page, HOUR);
    expect(await host.count(CHECK)).toBe(1);
  });

  it('draws the download arrow of the icon set the screen uses', async () => {
    const { page } = await open({ host: updateHost(offer('0.2.0')) });
    await showOffer(page);
    const icon = page.locator('.update-icon svg');
    expect(await icon.evaluate((node) => ['stroke-width', 'stroke-linecap', 'stroke-linejoin', 'fill', 'aria-hidden', 'focusable'].map((name) => node.getAttribute(name)))).toEqual([
      '1.8',
      'round',
      'round',
      'none',
      'true',
      'false',
    ]);
    expect(await icon.locator('path').evaluateAll((paths) => paths.map((path) => path.getAttribute('d')))).toEqual([
      'M12 4v10',
      'M7.5 9.5L12 14l4.5-4.5',
      'M5 19h14',
    ]);
  });

  it('after "Depois" the hourly checks leave the banner away; the About button brings it back', async () => {
    const { page, host } = await open({ host: updateHost(offer('0.2.0')) });
    await showOffer(page);
    await page.getByRole('button', { name: 'Depois' }).click();
    expect(await banner(page).count()).toBe(0);
    await advance(page, 2 * HOUR);
    expect(await host.count(CHECK)).toBe(1);
    expect(await banner(page).count()).toBe(0);
    await openAbout(page);
    await page.getByRole('button', { name: 'Verificar atualizações' }).click();
    await eventually(() => banner(page).count()).toBe(1);
    expect(await host.count(CHECK)).toBe(2);
  });
});

describe('manual checks', () => {
  const cases: { name: string; answer: Answer; notice: string }[] = [
    { name: 'found', answer: offer('0.3.0'), notice: 'info: Atualização 0.3.0 disponível.' },
    { name: 'none', answer: NONE, notice: 'success: Você já está na versão mais recente.' },
    {
      name: 'failed',
      answer: fail('a resposta do servidor de atualizações não é um manifesto JSON válido.'),
      notice: 'error: Não foi possível verificar atualizações: a resposta do servidor de atualizações não é um manifesto JSON válido.',
    },
  ];
  for (const { name, answer, notice } of cases) {
    it(`reports "${name}" from the About dialog, showing the check under way`, async () => {
      const { page, host } = await open({ host: updateHost(answer) });
      await host.hold(CHECK);
      await openAbout(page);
      await page.getByRole('button', { name: 'Verificar atualizações' }).click();
      expect(await page.getByRole('button', { name: 'Verificando...' }).isDisabled()).toBe(true);
      await host.release(CHECK, answer);
      await eventually(() => toastKinds(page)).toEqual([notice]);
      expect(await page.getByRole('button', { name: 'Verificar atualizações' }).isEnabled()).toBe(true);
    });
  }

  it('runs from the tray event and shows the window after the notice', async () => {
    const { page, host } = await open({ host: updateHost(NONE) });
    await eventually(() => host.listening('wendrel://check-updates')).toBe(true);
    await host.hold(CHECK);
    await host.emit('wendrel://check-updates');
    await settle(page);
    expect(await host.count('show_main_window')).toBe(0);
    await host.release(CHECK, NONE);
    await eventually(() => host.count('show_main_window')).toBe(1);
    expect(await toastKinds(page)).toEqual(['success: Você já está na versão mais recente.']);
    const order = (await host.calls()).map((call) => call.cmd).filter((cmd) => cmd === CHECK || cmd === 'show_main_window');
    expect(order).toEqual([CHECK, 'show_main_window']);
  });

  it('a check while another is in flight gives no notice but brings a dismissed banner back', async () => {
    const { page, host } = await open({ host: updateHost(offer('0.2.0')) });
    await showOffer(page);
    await page.getByRole('button', { name: 'Depois' }).click();
    await host.hold(CHECK);
    await host.emit('wendrel://check-updates');
    await settle(page);
    await openAbout(page);
    await page.getByRole('button', { name: 'Verificando...' }).click({ force: true });
    expect(await banner(page).count()).toBe(1);
    expect(await host.count(CHECK)).toBe(2);
    await host.release(CHECK, offer('0.2.0', 2));
    await eventually(() => toastKinds(page)).toEqual(['info: Atualização 0.2.0 disponível.', 'info: Atualização 0.2.0 disponível.']);
  });

  it('a newer version replaces the pending one and releases its handle', async () => {
    const { page, host } = await open({ host: updateHost([offer('0.2.0', 1), offer('0.3.0', 2, null)]) });
    await showOffer(page);
    await openAbout(page);
    await page.getByRole('button', { name: 'Verificar atualizações' }).click();
    await eventually(() => texts(page.locator('.update-title'))).toEqual(['Atualização disponível v0.3.0']);
    expect((await host.calls(CLOSE)).map((call) => call.payload)).toEqual([{ rid: 1 }]);
    expect(await page.locator('.update-notes').count()).toBe(0);
    expect(await toastKinds(page)).toEqual(['info: Atualização 0.2.0 disponível.', 'info: Atualização 0.3.0 disponível.']);
  });

  it('a failed check keeps a pending update available', async () => {
    const { page } = await open({ host: updateHost([offer('0.2.0'), fail('Timeout was reached')]) });
    await showOffer(page);
    await openAbout(page);
    await page.getByRole('button', { name: 'Verificar atualizações' }).click();
    await eventually(() => toastKinds(page)).toContain('error: Não foi possível verificar atualizações: Timeout was reached');
    expect(await texts(page.locator('.update-actions button'))).toEqual(['Atualizar agora', 'Depois']);
  });
});

describe('download and install', () => {
  it('shows the percent of a known size, then installing, then installed', async () => {
    const { page, host } = await open({ host: updateHost(offer('0.2.0', 7)) });
    await showOffer(page);
    await host.hold(INSTALL);
    await page.getByRole('button', { name: 'Atualizar agora' }).click();
    expect(await host.calls(INSTALL).then((calls) => calls[0].payload)).toEqual({ onEvent: expect.stringMatching(/^__CHANNEL__:\d+$/), rid: 7 });
    expect(await texts(page.locator('.update-title'))).toEqual(['Baixando atualização v0.2.0']);
    expect(await banner(page).getAttribute('class')).toBe('update-banner busy');
    await sendProgress(page, host, { event: 'Started', data: { contentLength: 1000 } });
    await sendProgress(page, host, { event: 'Progress', data: { chunkLength: 254 } });
    expect(await texts(page.locator('.update-percent'))).toEqual(['25%']);
    expect(await bar(page).evaluate((node) => (node as HTMLElement).style.width)).toBe('25%');
    expect(await bar(page).getAttribute('class')).toBe('update-progress-bar');
    await sendProgress(page, host, { event: 'Progress', data: { chunkLength: 900 } });
    expect(await texts(page.locator('.update-percent'))).toEqual(['100%']);

    // A manual check while downloading changes nothing.
    await openAbout(page);
    await page.getByRole('button', { name: 'Verificar atualizações' }).click();
    await page.getByRole('button', { name: 'Fechar', exact: true }).click();
    expect(await host.count(CHECK)).toBe(1);

    await sendProgress(page, host, { event: 'Finished' });
    expect(await bannerText(page)).toEqual(['Instalando atualização v0.2.0 O app vai fechar e reabrir automaticamente para concluir.']);
    await host.release(INSTALL, ok(null));
    await eventually(() => bannerText(page)).toEqual(['Atualização instalada v0.2.0 Abra o Wendrel novamente se ele não reabrir sozinho.']);
    expect(await banner(page).getAttribute('class')).toBe('update-banner');
    expect(await toastKinds(page)).toEqual(['info: Atualização 0.2.0 disponível.', 'success: Atualização instalada.']);
    await advance(page, 2 * HOUR);
    expect(await host.count(CHECK)).toBe(1);
  });

  const unannounced: { name: string; started: unknown }[] = [
    { name: 'no size', started: { event: 'Started', data: {} } },
    { name: 'a null size', started: { event: 'Started', data: { contentLength: null } } },
    { name: 'a size of 0', started: { event: 'Started', data: { contentLength: 0 } } },
  ];
  for (const { name, started } of unannounced) {
    it(`shows the moving bar and "..." for ${name}`, async () => {
      const { page, host } = await open({ host: updateHost(offer('0.2.0')) });
      await showOffer(page);
      await host.hold(INSTALL);
      await page.getByRole('button', { name: 'Atualizar agora' }).click();
      await sendProgress(page, host, started);
      await sendProgress(page, host, { event: 'Progress', data: { chunkLength: 4096 } });
      expect(await bar(page).getAttribute('class')).toBe('update-progress-bar indeterminate');
      expect(await texts(page.locator('.update-percent'))).toEqual(['...']);
    });
  }

  // Where an install stands when a check begun before "Atualizar agora" answers.
  const phases = {
    downloading: {
      reach: (page: Page, host: FakeHost) => sendProgress(page, host, { event: 'Started', data: { contentLength: 1000 } }),
      banner: 'Baixando atualização v0.2.0',
      finish: async (page: Page, host: FakeHost) => {
        await sendProgress(page, host, { event: 'Finished' });
        await host.release(INSTALL, ok(null));
      },
    },
    installing: {
      reach: (page: Page, host: FakeHost) => sendProgress(page, host, { event: 'Finished' }),
      banner: 'Instalando atualização v0.2.0 O app vai fechar e reabrir automaticamente para concluir.',
      finish: (_: Page, host: FakeHost) => host.release(INSTALL, ok(null)),
    },
    ready: {
      reach: async (page: Page, host: FakeHost) => {
        await sendProgress(page, host, { event: 'Finished' });
        await host.release(INSTALL, ok(null));
        await eventually(() => toastKinds(page)).toContain('success: Atualização instalada.');
      },
      banner: 'Atualização instalada v0.2.0 Abra o Wendrel novamente se ele não reabrir sozinho.',
      finish: async () => undefined,
    },
  };
  const lateAnswers: { phase: keyof typeof phases; name: string; answer: Answer; released: { rid: number }[] }[] = [
    { phase: 'downloading', name: 'another version', answer: offer('0.3.0', 2), released: [{ rid: 2 }] },
    { phase: 'installing', name: 'another version', answer: offer('0.3.0', 2), released: [{ rid: 2 }] },
    { phase: 'ready', name: 'another version', answer: offer('0.3.0', 2), released: [{ rid: 2 }] },
    { phase: 'downloading', name: 'no update', answer: NONE, released: [] },
    { phase: 'installing', name: 'a failure', answer: fail('Timeout was reached'), released: [] },
  ];
  for (const { phase, name, answer, released } of lateAnswers) {
    it(`a check answering ${name} while ${phase} releases what it got and changes nothing else`, async () => {
      const { reach, banner: shown, finish } = phases[phase];
      const { page, host } = await open({ host: updateHost(offer('0.2.0', 1)) });
      await showOffer(page);
      await host.hold(CHECK);
      await host.emit('wendrel://check-updates');
      await settle(page);
      expect(await host.count(CHECK)).toBe(2);
      await host.hold(INSTALL);
      await page.getByRole('button', { name: 'Atualizar agora' }).click();
      await reach(page, host);
      const before = await toastKinds(page);
      expect(await bannerText(page)).toEqual([expect.stringContaining(shown)]);

      await host.release(CHECK, answer);
      await eventually(() => host.count('show_main_window')).toBe(1);
      expect(await bannerText(page)).toEqual([expect.stringContaining(shown)]);
      expect(await toastKinds(page)).toEqual(before);
      expect((await host.calls(CLOSE)).map((call) => call.payload)).toEqual(released);

      await finish(page, host);
      await eventually(() => bannerText(page)).toEqual(['Atualização instalada v0.2.0 Abra o Wendrel novamente se ele não reabrir sozinho.']);
      expect((await host.calls(INSTALL)).map((call) => (call.payload as { rid: number }).rid)).toEqual([1]);
      expect((await host.calls(CLOSE)).map((call) => call.payload)).toEqual(released);
      expect(await toastKinds(page)).toEqual(['info: Atualização 0.2.0 disponível.', 'success: Atualização instalada.']);
    });
  }

  it('a failed install reports its text and offers "Atualizar agora" again with the same handle', async () => {
    const { page, host } = await open({ host: updateHost(offer('0.2.0', 3)) });
    await showOffer(page);
    await host.hold(INSTALL);
    await page.getByRole('button', { name: 'Atualizar agora' }).click();
    await sendProgress(page, host, { event: 'Started', data: { contentLength: 300100 } });
    await sendProgress(page, host, { event: 'Progress', data: { chunkLength: 150050 } });
    await sendProgress(page, host, { event: 'Finished' });
    await host.release(INSTALL, fail('a assinatura não confere com o instalador baixado.'));
    await eventually(() => toastKinds(page)).toContain('error: Falha ao atualizar: a assinatura não confere com o instalador baixado.');
    expect(await texts(page.locator('.update-title'))).toEqual(['Atualização disponível v0.2.0']);
    expect(await texts(page.locator('.update-actions button'))).toEqual(['Atualizar agora', 'Depois']);
    await host.set(INSTALL, ok(null));
    await page.getByRole('button', { name: 'Atualizar agora' }).click();
    await eventually(() => toastKinds(page)).toContain('success: Atualização instalada.');
    expect((await host.calls(INSTALL)).map((call) => (call.payload as { rid: number }).rid)).toEqual([3, 3]);
  });
});
