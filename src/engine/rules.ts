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

export function decayedLevel(current: number, sample: number): number {
  return Math.max(Number(sample) || 0, LEVEL_DECAY * current);
}

export function meterWidth(level: number): number {
  return Math.min(100, Math.max(0, level * 140));
}

export function endedWithError(status: EngineStatus): string | null {
  return !status.running && hasError(status.error) ? status.error : null;
}
