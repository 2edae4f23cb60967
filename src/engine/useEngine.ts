import { useCallback, useEffect, useRef, useState } from 'react';
import * as commands from '../commands';
import { errorText } from '../commands';
import type { EngineStatus, OutputSelection } from '../native';
import { onNextStep } from '../motion/steppedMotion';
import type { Push } from '../toasts/toasts';
import { Levels } from './levels';
import { decayedLevel, endedWithError, outputNotices, sameOnScreen, type OutputMemoryMap } from './rules';

export const POLL_INTERVAL_MS = 350;

export interface SourceApp {
  pid: number;
  name: string;
}

export interface EngineController {
  status: EngineStatus | null;
  // The dock's level, with decay, and each output's level of the last status.
  levels: Levels;
  busy: boolean;
  running: boolean;
  start: (app: SourceApp, outputs: OutputSelection[]) => Promise<boolean>;
  stop: () => Promise<void>;
  setVolume: (deviceId: string, volume: number) => void;
  setDelay: (deviceId: string, delayMs: number) => void;
  testSync: () => void;
}

const pageHidden = () => document.visibilityState === 'hidden';

export function useEngine(push: Push): EngineController {
  const [status, setStatus] = useState<EngineStatus | null>(null);
  const [levels] = useState(() => new Levels(onNextStep));
  const [busy, setBusy] = useState(false);
  const previousOutputs = useRef<OutputMemoryMap>(new Map());
  const pollingRun = useRef({ on: false, errorShown: false });
  const running = status?.running === true;
  const runningNow = useRef(running);
  runningNow.current = running;
  const shownStatus = useRef(status);
  const level = useRef(0);
  // The last answer that a hidden page did not draw.
  const undrawn = useRef<EngineStatus | null>(null);

  // A status that looks like the shown one, levels aside, keeps the shown one, so that the
  // screen is not drawn again for nothing; a new level redraws its meter alone.
  const show = useCallback(
    (next: EngineStatus | null, nextLevel: number) => {
      undrawn.current = null;
      level.current = nextLevel;
      if (next === null || !sameOnScreen(shownStatus.current, next)) {
        shownStatus.current = next;
        setStatus(next);
      }
      levels.show(nextLevel, next);
    },
    [levels],
  );

  useEffect(() => {
    const drawWhenShown = () => {
      if (!pageHidden() && undrawn.current) show(undrawn.current, level.current);
    };
    document.addEventListener('visibilitychange', drawWhenShown);
    return () => document.removeEventListener('visibilitychange', drawWhenShown);
  }, [show]);

  const notifyOutputs = useCallback(
    (next: EngineStatus) => {
      const { notices, memory } = outputNotices(next, previousOutputs.current);
      previousOutputs.current = memory;
      for (const notice of notices) push(notice.kind, notice.message);
    },
    [push],
  );

  useEffect(() => {
    if (!running) return;
    const run = { on: true, errorShown: false };
    pollingRun.current = run;
    const poll = () => {
      commands.getEngineStatus().then(
        (answer) => {
          if (!run.on) return;
          const nextLevel = decayedLevel(level.current, answer.level);
          // A hidden page draws nothing until it is shown again; only the end of the run
          // is taken at once, as it stops the polling and stores the last run.
          if (pageHidden() && answer.running === shownStatus.current?.running) {
            undrawn.current = answer;
            level.current = nextLevel;
          } else {
            show(answer, nextLevel);
          }
          notifyOutputs(answer);
          const error = endedWithError(answer);
          if (error !== null && !run.errorShown) {
            run.errorShown = true;
            push('error', error);
          }
        },
        (reason) => {
          if (!run.on || run.errorShown) return;
          run.errorShown = true;
          push('error', errorText(reason));
        },
      );
    };
    poll();
    const timer = window.setInterval(poll, POLL_INTERVAL_MS);
    return () => {
      run.on = false;
      window.clearInterval(timer);
      undrawn.current = null;
      level.current = 0;
      levels.show(0, shownStatus.current);
    };
  }, [running, notifyOutputs, push, show, levels]);

  const start = useCallback(
    async (app: SourceApp, outputs: OutputSelection[]) => {
      setBusy(true);
      try {
        const answer = await commands.startEngine(app.pid, app.name, outputs);
        previousOutputs.current = new Map();
        show(answer, 0);
        notifyOutputs(answer);
        push('success', 'Duplicação iniciada.');
        return true;
      } catch (reason) {
        previousOutputs.current = new Map();
        show(null, 0);
        push('error', errorText(reason));
        return false;
      } finally {
        setBusy(false);
      }
    },
    [notifyOutputs, push, show],
  );

  const stop = useCallback(async () => {
    setBusy(true);
    try {
      await commands.stopEngine();
      push('info', 'Duplicação parada.');
    } catch (reason) {
      push('error', errorText(reason));
    }
    pollingRun.current.on = false;
    previousOutputs.current = new Map();
    show(null, 0);
    setBusy(false);
  }, [push, show]);

  const reportFailure = useCallback(
    (reason: unknown) => push('error', errorText(reason)),
    [push],
  );

  const setVolume = useCallback(
    (deviceId: string, volume: number) => {
      if (runningNow.current) commands.setOutputVolume(deviceId, volume).catch(reportFailure);
    },
    [reportFailure],
  );

  const setDelay = useCallback(
    (deviceId: string, delayMs: number) => {
      if (runningNow.current) commands.setOutputDelay(deviceId, delayMs).catch(reportFailure);
    },
    [reportFailure],
  );

  const testSync = useCallback(() => {
    if (!runningNow.current) return;
    commands
      .testSync()
      .then(() => push('info', 'Clique enviado. Ajuste o delay até ouvir um único clique.'))
      .catch(reportFailure);
  }, [push, reportFailure]);

  return { status, levels, busy, running, start, stop, setVolume, setDelay, testSync };
}
