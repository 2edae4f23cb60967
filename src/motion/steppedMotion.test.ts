import { describe, expect, it, vi } from 'vitest';
import { cubicBezier, pulseOpacity } from './steppedMotion';

describe('stepped motion', () => {
  it('follows the CSS easings', () => {
    const easeInOut = cubicBezier(0.42, 0, 0.58, 1);
    const cases: [number, number][] = [
      [0, 0],
      [0.5, 0.5],
      [1, 1],
      // Values of cubic-bezier(0.42, 0, 0.58, 1) as browsers compute them.
      [0.25, 0.1291],
      [0.75, 0.8709],
    ];
    for (const [progress, expected] of cases) expect(easeInOut(progress)).toBeCloseTo(expected, 3);
  });

  it('pulses from 1 down to 0.45 at the middle and back', () => {
    const cases: [number, number][] = [
      [0, 1],
      [0.25, 0.725],
      [0.5, 0.45],
      [0.75, 0.725],
      [0.999, 1],
    ];
    for (const [progress, expected] of cases) expect(pulseOpacity(progress)).toBeCloseTo(expected, 2);
  });
});

describe('a hidden page', () => {
  it('is not woken to step, and makes what waited once it is shown', async () => {
    vi.useFakeTimers();
    let hidden = false;
    const listeners: (() => void)[] = [];
    const values: string[] = [];
    const dot = { style: { setProperty: (_: string, value: string) => values.push(value) } };
    vi.stubGlobal('window', { matchMedia: () => ({ matches: false }) });
    vi.stubGlobal('document', {
      get hidden() {
        return hidden;
      },
      addEventListener: (_: string, listener: () => void) => listeners.push(listener),
      querySelectorAll: (selector: string) => (selector.includes('.dock-dot.live') ? [dot] : []),
    });
    const setVisibility = (next: 'hidden' | 'shown') => {
      hidden = next === 'hidden';
      for (const listener of listeners) listener();
    };
    const { onNextStep, startSteppedMotion } = await import('./steppedMotion');
    try {
      startSteppedMotion();
      vi.advanceTimersByTime(1000);
      expect(values.length).toBe(11);

      setVisibility('hidden');
      expect(vi.getTimerCount()).toBe(0);
      let made = 0;
      onNextStep(() => made++);
      vi.advanceTimersByTime(5000);
      expect(made).toBe(0);
      expect(values.length).toBe(11);

      setVisibility('shown');
      expect(made).toBe(1);
      expect(values.length).toBe(12);
      vi.advanceTimersByTime(1000);
      expect(values.length).toBe(22);
      expect(vi.getTimerCount()).toBe(1);
    } finally {
      vi.unstubAllGlobals();
      vi.useRealTimers();
    }
  });
});
