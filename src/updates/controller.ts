// The update controller: when to look for a newer version, what the banner shows, and the
// download and install with its progress.
import { errorText } from '../commands';
import type { Push } from '../toasts/toasts';
import type { DownloadEvent, UpdateHandle, Updater } from './updater';

export type UpdatePhase = 'idle' | 'available' | 'downloading' | 'installing' | 'ready' | 'error';

export interface DownloadProgress {
  downloaded: number;
  total: number | null;
}

export interface UpdateState {
  phase: UpdatePhase;
  version: string | null;
  notes: string | null;
  progress: DownloadProgress;
  dismissed: boolean;
  checking: boolean;
}

export const FIRST_CHECK_MS = 4000;
export const CHECK_INTERVAL_MS = 3_600_000;
export const CHECK_TIMEOUT_MS = 15000;

const NO_PROGRESS: DownloadProgress = { downloaded: 0, total: null };
const BUSY_PHASES: UpdatePhase[] = ['downloading', 'installing', 'ready'];
const SHOWN_PHASES: UpdatePhase[] = ['available', 'downloading', 'installing', 'ready'];

export const INITIAL_UPDATE_STATE: UpdateState = {
  phase: 'idle',
  version: null,
  notes: null,
  progress: NO_PROGRESS,
  dismissed: false,
  checking: false,
};

export function downloadPercent(progress: DownloadProgress): number | null {
  if (progress.total === null || !(progress.total > 0)) return null;
  return Math.min(100, Math.round((progress.downloaded / progress.total) * 100));
}

export function bannerVisible(state: UpdateState): boolean {
  return !state.dismissed && SHOWN_PHASES.includes(state.phase);
}

export class UpdateController {
  private state = INITIAL_UPDATE_STATE;
  private readonly listeners = new Set<() => void>();
  private pending: UpdateHandle | null = null;
  private inFlight = false;
  private latestPhase: UpdatePhase = 'idle';
  private timers: number[] = [];
  private gone = false;

  constructor(
    private readonly updater: Updater,
    private readonly push: Push,
  ) {}

  /** Starts the automatic checks: 4 s from now, then every hour counted from now. */
  start(): void {
    this.gone = false;
    this.timers = [
      window.setTimeout(() => void this.check(false), FIRST_CHECK_MS),
      window.setInterval(() => void this.check(false), CHECK_INTERVAL_MS),
    ];
  }

  /** The page goes away: no more checks, and the pending handle is released. */
  stop(): void {
    this.gone = true;
    for (const timer of this.timers) {
      window.clearTimeout(timer);
      window.clearInterval(timer);
    }
    this.timers = [];
    this.releaseQuietly(this.pending);
    this.pending = null;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  snapshot = (): UpdateState => this.state;

  checkNow = (): Promise<boolean> => {
    this.update({ dismissed: false });
    return this.check(true);
  };

  dismiss = (): void => this.update({ dismissed: true });

  install = async (): Promise<void> => {
    const handle = this.pending;
    if (!handle) return;
    this.update({ phase: 'downloading', progress: NO_PROGRESS });
    try {
      await this.updater.downloadAndInstall(handle, (event) => this.onDownloadEvent(event));
    } catch (reason) {
      this.update({ phase: 'available' });
      this.push('error', `Falha ao atualizar: ${errorText(reason)}`);
      return;
    }
    this.update({ phase: 'ready' });
    this.push('success', 'Atualização instalada.');
  };

  private async check(manual: boolean): Promise<boolean> {
    if (this.inFlight || this.installStarted()) return false;
    if (!manual && this.latestPhase === 'available') return false;
    const hadPending = this.pending !== null;
    this.inFlight = true;
    this.update({ checking: true });
    try {
      let found: UpdateHandle | null;
      try {
        found = await this.updater.check(CHECK_TIMEOUT_MS);
      } catch (reason) {
        // An install begun while the check waited owns the banner; the failure is no news.
        if (this.installStarted()) return false;
        if (!hadPending) this.update({ phase: 'error' });
        if (manual) this.push('error', `Não foi possível verificar atualizações: ${errorText(reason)}`);
        return false;
      }
      // The handle being installed must stay pending, and the banner keep naming its version.
      if (this.gone || this.installStarted()) {
        this.releaseQuietly(found);
        return false;
      }
      this.releaseQuietly(this.pending);
      this.pending = found;
      if (found) {
        this.update({
          version: found.version,
          notes: found.body ?? null,
          dismissed: false,
          phase: 'available',
          progress: NO_PROGRESS,
        });
        this.push('info', `Atualização ${found.version} disponível.`);
        return true;
      }
      this.update({ version: null, notes: null, phase: 'idle' });
      if (manual) this.push('success', 'Você já está na versão mais recente.');
      return false;
    } finally {
      this.inFlight = false;
      this.update({ checking: false });
    }
  }

  private installStarted(): boolean {
    return BUSY_PHASES.includes(this.latestPhase);
  }

  private onDownloadEvent(event: DownloadEvent): void {
    const { progress } = this.state;
    switch (event.event) {
      case 'Started':
        this.update({ progress: { downloaded: 0, total: event.data?.contentLength ?? null } });
        break;
      case 'Progress':
        this.update({ progress: { ...progress, downloaded: progress.downloaded + event.data.chunkLength } });
        break;
      case 'Finished':
        this.update({ phase: 'installing' });
        break;
    }
  }

  private releaseQuietly(handle: UpdateHandle | null): void {
    if (handle) this.updater.release(handle).catch(() => undefined);
  }

  private update(patch: Partial<UpdateState>): void {
    this.state = { ...this.state, ...patch };
    if (patch.phase) this.latestPhase = patch.phase;
    for (const listener of this.listeners) listener();
  }
}
