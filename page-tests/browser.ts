// The built page (dist/) in Debian's Chromium, driven by playwright-core. The files are served
// from disk through a route of a made-up origin, so no server and no network are involved.
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';
import { FakeHost, type HostScript } from './fake-host';
import { watchRedraws } from './redraws';

export const ORIGIN = 'http://wendrel.test';
const DIST = path.resolve(__dirname, '..', 'dist');
const CHROMIUM = process.env.WENDREL_CHROMIUM ?? '/usr/bin/chromium';
// The clock of every page starts here; toggles compare against real-looking times.
export const START_TIME = new Date('2026-12-16T10:00:00Z').getTime();

const CONTENT_TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.webp': 'image/webp',
};

export function launchBrowser(): Promise<Browser> {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

export interface PageOptions {
  host: HostScript;
  viewport?: { width: number; height: number };
  // Text stored under the preferences key before the page loads.
  stored?: string;
  reducedMotion?: boolean;
  // Records what each commit draws again, and lets the test hide the document (redraws.ts).
  watchRedraws?: boolean;
  // Marks the document as the window does where the web engine paints in software.
  software?: boolean;
}

export interface OpenPage {
  context: BrowserContext;
  page: Page;
  host: FakeHost;
  errors: string[];
}

async function serveDist(context: BrowserContext) {
  await context.route(`${ORIGIN}/**`, async (route) => {
    const url = new URL(route.request().url());
    const file = url.pathname === '/' ? '/index.html' : url.pathname;
    try {
      const body = await readFile(path.join(DIST, path.normalize(file)));
      await route.fulfill({ status: 200, body, contentType: CONTENT_TYPES[path.extname(file)] ?? 'application/octet-stream' });
    } catch {
      await route.fulfill({ status: 404, body: 'not found' });
    }
  });
}

export async function openPage(browser: Browser, options: PageOptions): Promise<OpenPage> {
  const context = await browser.newContext({
    viewport: options.viewport ?? { width: 1120, height: 760 },
    reducedMotion: options.reducedMotion ? 'reduce' : 'no-preference',
  });
  await serveDist(context);
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(message.text());
  });
  if (options.stored !== undefined) {
    await page.addInitScript((text) => {
      if (!sessionStorage.getItem('seeded')) {
        localStorage.setItem('wendrel.prefs.v1', text);
        sessionStorage.setItem('seeded', '1');
      }
    }, options.stored);
  }
  if (options.watchRedraws) await watchRedraws(page);
  if (options.software) {
    // The script runs before the document has its root element.
    await page.addInitScript(() => {
      const observer = new MutationObserver(() => {
        if (!document.documentElement) return;
        document.documentElement.dataset.renderer = 'software';
        observer.disconnect();
      });
      observer.observe(document, { childList: true });
    });
  }
  const host = await FakeHost.install(page, options.host);
  // Installed early and paused at the start time, so that no timer of the page runs on its own.
  await page.clock.install({ time: START_TIME - 60000 });
  await page.clock.pauseAt(START_TIME);
  await page.goto(`${ORIGIN}/index.html`);
  await settle(page);
  return { context, page, host, errors };
}

// Lets the page's promises and renders run without moving its clock.
export async function settle(page: Page): Promise<void> {
  // Timers and animation frames belong to the paused clock; message ports do not.
  await page.evaluate(async () => {
    for (let round = 0; round < 5; round++) {
      await new Promise<void>((resolve) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => resolve();
        channel.port2.postMessage(0);
      });
    }
  });
}

export async function advance(page: Page, ms: number): Promise<void> {
  await page.clock.runFor(ms);
  await settle(page);
}

export function stored(page: Page): Promise<Record<string, unknown> | null> {
  return page.evaluate(() => {
    const text = localStorage.getItem('wendrel.prefs.v1');
    return text === null ? null : JSON.parse(text);
  });
}
