import { describe, expect, it } from 'vitest';
import { copySettings, newProfileId, storedProfiles, suggestProfileName, withProfile } from './rules';

describe('suggestProfileName', () => {
  const devices = [
    { id: 'spk', name: 'Alto-falantes', isDefault: true },
    { id: 'hp', name: 'Headphones USB', isDefault: false },
    { id: 'tv', name: 'LG TV', isDefault: false },
    { id: 'spk2', name: 'Caixa JBL', isDefault: false },
  ];
  const ticking = (...ids: string[]) =>
    Object.fromEntries(devices.map((device) => [device.id, { selected: ids.includes(device.id), volume: 1, delayMs: 0 }]));

  it.each([
    ['nothing ticked', ticking(), 'Meu perfil'],
    ['one device', ticking('tv'), 'Digital'],
    ['headphones and a monitor', ticking('hp', 'tv'), 'Fones + Digital'],
    ['two speakers', ticking('spk', 'spk2'), 'Caixa + Caixa'],
    ['three devices, the first two in list order', ticking('spk2', 'tv', 'hp'), 'Fones + Digital'],
  ])('%s', (_, settings, expected) => {
    expect(suggestProfileName(devices, settings)).toBe(expected);
  });

  it('ignores ticked settings of devices that are not listed', () => {
    expect(suggestProfileName(devices.slice(0, 1), ticking('tv'))).toBe('Meu perfil');
  });
});

describe('storedProfiles', () => {
  it('keeps, in order, only whole profiles', () => {
    const good = { id: '1', name: 'A', devices: {} };
    const kept = { id: '2', name: 'B', appExe: 'x.exe', devices: { d: { selected: true } } };
    expect(
      storedProfiles([good, null, { id: '', name: 'C', devices: {} }, { id: '3', devices: {} }, { id: '4', name: 'D' }, { id: 5, name: 'E', devices: {} }, { id: '6', name: 'F', devices: [] }, kept]),
    ).toEqual([good, kept]);
  });

  it.each([[7], [{ exe: 'a.exe' }], [['a.exe']]])('keeps a profile whose appExe is %j, without it', (appExe) => {
    expect(storedProfiles([{ id: '1', name: 'A', appExe, devices: {} }])).toStrictEqual([{ id: '1', name: 'A', devices: {} }]);
  });

  it.each([[undefined], [{}], ['x'], [3]])('gives no profiles for %s', (stored) => {
    expect(storedProfiles(stored)).toEqual([]);
  });
});

describe('withProfile', () => {
  it('replaces a profile whose name differs only in letter case, at the end', () => {
    const list = [
      { id: '1', name: 'Noite', devices: {} },
      { id: '2', name: 'Dia', devices: {} },
    ];
    expect(withProfile(list, { id: '3', name: 'NOITE', devices: {} }).map((profile) => profile.id)).toEqual(['2', '3']);
  });

  it('copies settings entry by entry', () => {
    const settings = { a: { selected: true, volume: 1, delayMs: 0 } };
    const copy = copySettings(settings);
    settings.a.volume = 0.1;
    expect(copy.a.volume).toBe(1);
  });
});

describe('newProfileId', () => {
  it('gives a version 4 UUID', () => {
    expect(newProfileId()).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });
});
