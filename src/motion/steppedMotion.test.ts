import { describe, expect, it } from 'vitest';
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
