import type { EngineStatus } from '../native';
import type { ToastKind } from '../toasts/toasts';

export interface OutputMemory {
  error: string | null;
  reconnects: number;
}

export type OutputMemoryMap = Map<string, OutputMemory>;

export interface Notice {
  kind: ToastKind;
  message: string;
}

const hasError = (error: string | null | undefined): error is string =>
  typeof error === 'string' && error !== '';

// Compares a status with what the previous one said of each output and names the outputs
// that dropped out or came back.
export function outputNotices(
  status: EngineStatus,
  previous: OutputMemoryMap,
): { notices: Notice[]; memory: OutputMemoryMap } {
  const memory: OutputMemoryMap = new Map();
  const notices: Notice[] = [];
  for (const output of status.outputs) {
    memory.set(output.id, { error: output.error, reconnects: output.reconnects });
    const before = previous.get(output.id);
    if (hasError(output.error)) {
      if (!before || !hasError(before.error)) {
        notices.push({
          kind: 'error',
          message: `Saída "${output.name}" desconectada. Tentando reconectar...`,
        });
      }
    } else if (before && (hasError(before.error) || output.reconnects > before.reconnects)) {
      notices.push({ kind: 'success', message: `Saída "${output.name}" reconectada.` });
    }
  }
  return { notices, memory };
}

export const LEVEL_DECAY = 0.8;
// Below this a bar is less than a hundredth of a percent wide: no pixel shows it.
export const LEVEL_FLOOR = 0.0001 / 1.4;

// A level that has decayed out of sight is 0, so that the dock stops changing once the sound
// has gone instead of shrinking by invisible steps for minutes.
export function decayedLevel(current: number, sample: number): number {
  const level = Math.max(Number(sample) || 0, LEVEL_DECAY * current);
  return level < LEVEL_FLOOR ? 0 : level;
}

export function meterWidth(level: number): number {
  return Math.min(100, Math.max(0, level * 140));
}

export function endedWithError(status: EngineStatus): string | null {
  return !status.running && hasError(status.error) ? status.error : null;
}

// Whether a status shows what the shown one does, levels aside: the running flag, the engine's
// error and each output's id and error.
export function sameOnScreen(shown: EngineStatus | null, next: EngineStatus): boolean {
  if (!shown || shown.running !== next.running || shown.error !== next.error) return false;
  if (shown.outputs.length !== next.outputs.length) return false;
  return shown.outputs.every((output, index) => {
    const other = next.outputs[index];
    return output.id === other.id && output.error === other.error;
  });
}
