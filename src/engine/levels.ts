import { useSyncExternalStore } from 'react';
import type { EngineStatus } from '../native';

// The levels change at nearly every poll while sound plays, and nothing else on screen does.
// They live here rather than in the page's state, and each meter reads its own, so that a new
// level redraws that one meter and leaves the rest of the screen alone.
export class Levels {
  private dock = 0;
  private outputs: ReadonlyMap<string, number> = new Map();
  private readonly listeners = new Set<() => void>();

  // How the meters are told of new levels: at once, or by a scheduler that draws them together
  // with other changes.
  constructor(private readonly schedule: (notify: () => void) => void = (notify) => notify()) {}

  private readonly notify = () => {
    for (const listener of this.listeners) listener();
  };

  readonly subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  readonly dockLevel = () => this.dock;

  outputLevel(id: string): number {
    return this.outputs.get(id) ?? 0;
  }

  // The dock's level and each output's level of a status (none when there is no status).
  show(dock: number, status: EngineStatus | null) {
    const outputs = new Map((status?.outputs ?? []).map((output) => [output.id, Number(output.level) || 0]));
    if (dock === this.dock && sameLevels(outputs, this.outputs)) return;
    this.dock = dock;
    this.outputs = outputs;
    this.schedule(this.notify);
  }
}

function sameLevels(a: ReadonlyMap<string, number>, b: ReadonlyMap<string, number>): boolean {
  if (a.size !== b.size) return false;
  for (const [id, level] of a) if (b.get(id) !== level) return false;
  return true;
}

export function useDockLevel(levels: Levels): number {
  return useSyncExternalStore(levels.subscribe, levels.dockLevel);
}

export function useOutputLevel(levels: Levels, id: string): number {
  return useSyncExternalStore(levels.subscribe, () => levels.outputLevel(id));
}
