import { describe, expect, it } from 'vitest';
import { lastRunOutputs, lastRunPlan } from './lastRun';

describe('lastRunPlan', () => {
  const config = { a: { selected: true, volume: 1, delayMs: 0 } };
  it.each([
    ['the stored run', { lastRun: { appExe: 'VLC.exe', devices: { b: {} } } }, 'chrome.exe', { appExe: 'VLC.exe', devices: { b: {} } }],
    ['the screen when nothing is stored', {}, 'chrome.exe', { appExe: 'chrome.exe', devices: config }],
    ['nothing at all', {}, undefined, { appExe: undefined, devices: config }],
    ['the screen for damaged values', { lastRun: { appExe: 3, devices: 'x' } }, 'mpv.exe', { appExe: 'mpv.exe', devices: config }],
    ['the screen for a last run that is not an object', { lastRun: ['a'] }, 'mpv.exe', { appExe: 'mpv.exe', devices: config }],
  ])('uses %s', (_, preferences, selectedExe, expected) => {
    expect(lastRunPlan(preferences, selectedExe, config)).toEqual(expected);
  });
});

describe('lastRunOutputs', () => {
  it('sends the ticked entries in map order, numbers as stored, leaving missing and other values out', () => {
    expect(
      lastRunOutputs({
        z: { selected: true, volume: 0.3, delayMs: 120 },
        off: { selected: false, volume: 1 },
        a: { selected: true },
        odd: { selected: 'yes' },
        broken: null,
        raw: { selected: true, volume: 1.4, delayMs: 12.5 },
        text: { selected: true, volume: '0.5', delayMs: '80' },
        shapes: { selected: true, volume: { level: 1 }, delayMs: [80] },
        nulls: { selected: true, volume: null, delayMs: null },
      }),
    ).toStrictEqual([
      { id: 'z', volume: 0.3, delayMs: 120 },
      { id: 'a' },
      { id: 'raw', volume: 1.4, delayMs: 12.5 },
      { id: 'text' },
      { id: 'shapes' },
      { id: 'nulls' },
    ]);
  });

  it.each([[undefined], [[]], ['x']])('gives none for %s', (devices) => {
    expect(lastRunOutputs(devices)).toEqual([]);
  });
});
