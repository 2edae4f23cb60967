import { describe, expect, it } from 'vitest';
import type { EngineStatus, OutputStatus } from '../native';
import { decayedLevel, meterWidth, outputNotices, sameOnScreen, type OutputMemoryMap } from './rules';

const output = (id: string, error: string | null, reconnects = 0): OutputStatus => ({
  id,
  name: `Saída ${id}`,
  volume: 1,
  delayMs: 0,
  level: 0,
  underruns: 0,
  dropped: 0,
  reconnects,
  error,
});
const status = (...outputs: OutputStatus[]): EngineStatus => ({ running: true, appName: 'x', level: 0, error: null, outputs });
const memory = (entries: Record<string, [string | null, number]>): OutputMemoryMap =>
  new Map(Object.entries(entries).map(([id, [error, reconnects]]) => [id, { error, reconnects }]));

describe('outputNotices', () => {
  it.each([
    ['an error on a new output', status(output('a', 'Falhou.')), memory({}), ['error:Saída "Saída a" desconectada. Tentando reconectar...']],
    ['an error after none', status(output('a', 'Falhou.')), memory({ a: [null, 0] }), ['error:Saída "Saída a" desconectada. Tentando reconectar...']],
    ['an error that changes its text', status(output('a', 'Outra.')), memory({ a: ['Falhou.', 0] }), []],
    ['an error that clears', status(output('a', null, 1)), memory({ a: ['Falhou.', 0] }), ['success:Saída "Saída a" reconectada.']],
    ['a grown counter with no error seen', status(output('a', null, 2)), memory({ a: [null, 1] }), ['success:Saída "Saída a" reconectada.']],
    ['a healthy new output', status(output('a', null, 3)), memory({}), []],
    ['an empty error text', status(output('a', '')), memory({ a: [null, 0] }), []],
    [
      'each output in status order',
      status(output('b', 'X.'), output('a', null, 1)),
      memory({ a: [null, 0], b: [null, 0] }),
      ['error:Saída "Saída b" desconectada. Tentando reconectar...', 'success:Saída "Saída a" reconectada.'],
    ],
  ])('%s', (_, next, previous, expected) => {
    const { notices } = outputNotices(next, previous);
    expect(notices.map((notice) => `${notice.kind}:${notice.message}`)).toEqual(expected);
  });

  it('remembers only the outputs of the new status', () => {
    const { memory: next } = outputNotices(status(output('a', 'E.', 4)), memory({ gone: [null, 0] }));
    expect([...next.entries()]).toEqual([['a', { error: 'E.', reconnects: 4 }]]);
  });
});

describe('level', () => {
  it.each([
    [0.5, 0.1, 0.4],
    [0.5, 0.6, 0.6],
    [0, 0, 0],
    [0.5, null, 0.4],
    [0.00008, 0, 0],
    [0.0001, 0, 0.00008],
  ])('decays %s with a new sample %s to %s', (current, sample, expected) => {
    expect(decayedLevel(current, sample as number)).toBeCloseTo(expected, 10);
  });

  it.each([
    [0, 0],
    [0.5, 70],
    [0.75, 100],
    [1 / 1.4, 100],
    [-0.2, 0],
    [3, 100],
  ])('meter width of %s is %s %%', (level, width) => {
    expect(meterWidth(level)).toBeCloseTo(width, 10);
  });
});

describe('sameOnScreen', () => {
  const shown = status(output('a', null), output('b', 'Falhou.'));
  it.each([
    ['the same record', shown, true],
    ['other levels and counters', status({ ...output('a', null, 3), level: 0.9, underruns: 4, dropped: 8 }, output('b', 'Falhou.')), true],
    ['another engine level and app name', { ...shown, level: 0.7, appName: 'y' }, true],
    ['an ended run', { ...shown, running: false }, false],
    ['an engine error', { ...shown, error: 'Parou.' }, false],
    ['an output error that clears', status(output('a', null), output('b', null)), false],
    ['an output error that changes its text', status(output('a', null), output('b', 'Outra.')), false],
    ['one output less', status(output('a', null)), false],
    ['the outputs in another order', status(output('b', 'Falhou.'), output('a', null)), false],
  ])('%s', (_, next, expected) => {
    expect(sameOnScreen(shown, next)).toBe(expected);
  });

  it('never holds for no status shown', () => {
    expect(sameOnScreen(null, shown)).toBe(false);
  });
});
