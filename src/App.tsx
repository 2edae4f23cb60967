import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { listen } from './bridge';
import { errorText, listApps, showMainWindow } from './commands';
import { useEngine } from './engine/useEngine';
import { selectedDevices } from './lists/rules';
import { useLists } from './lists/useLists';
import type { OutputSelection } from './native';
import { mergePreferences, readPreferences, type DeviceSettingsMap, type QuickProfile } from './prefs/preferences';
import { ProfilesCard } from './profiles/ProfilesCard';
import { suggestProfileName } from './profiles/rules';
import { useProfiles } from './profiles/useProfiles';
import { AboutDialog } from './screen/AboutDialog';
import { Dock } from './screen/Dock';
import { ErrorNotice } from './screen/ErrorNotice';
import { Header } from './screen/Header';
import { OutputsCard } from './screen/OutputsCard';
import { SourceCard } from './screen/SourceCard';
import { ToastStack } from './toasts/ToastStack';
import { useToasts } from './toasts/toasts';
import { UpdateBanner } from './updates/UpdateBanner';
import { useUpdates } from './updates/useUpdates';
import { lastRunOutputs, lastRunPlan } from './lastRun';

export const TOGGLE_GUARD_MS = 350;

// Subscribes to a native event for the life of the page; a subscription confirmed after the
// page went away is ended at once, and a failed one is ignored.
function useNativeEvent(event: string, handler: () => void) {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    let gone = false;
    let unlisten: (() => Promise<void>) | undefined;
    listen(event, () => {
      if (!gone) latest.current();
    }).then(
      (end) => {
        if (gone) end().catch(() => undefined);
        else unlisten = end;
      },
      () => undefined,
    );
    return () => {
      gone = true;
      unlisten?.().catch(() => undefined);
    };
  }, [event]);
}

export default function App() {
  const { toasts, push, dismiss } = useToasts();
  const engine = useEngine(push);
  const updates = useUpdates(push);
  const lists = useLists(push, engine.running);
  const profiles = useProfiles(push);
  const [aboutOpen, setAboutOpen] = useState(false);
  const [appVersion, setAppVersion] = useState<string | null>(null);

  const { apps, appPid, devices, config } = lists;
  const selectedApp = useMemo(() => apps.find((app) => app.pid === appPid), [apps, appPid]);
  const ticked = useMemo(() => selectedDevices(devices, config), [devices, config]);
  const canStart = !engine.busy && !engine.running && selectedApp !== undefined && ticked.length > 0;

  const saveLastRun = useCallback((appExe: string, appName: string, devicesMap: DeviceSettingsMap) => {
    mergePreferences({ lastRun: { appExe, appName, devices: devicesMap } });
  }, []);

  const runningSeenBefore = useRef(false);
  useEffect(() => {
    if (runningSeenBefore.current && !engine.running && selectedApp) {
      saveLastRun(selectedApp.exe, selectedApp.name, config);
    }
    runningSeenBefore.current = engine.running;
  }, [config, engine.running, selectedApp, saveLastRun]);

  const startFromScreen = async () => {
    if (!selectedApp) {
      push('error', 'Escolha um app de origem.');
      return;
    }
    if (ticked.length === 0) {
      push('error', 'Selecione pelo menos uma saída de áudio.');
      return;
    }
    const outputs: OutputSelection[] = ticked.map((device) => ({
      id: device.id,
      volume: config[device.id]?.volume ?? 1,
      delayMs: config[device.id]?.delayMs ?? 0,
    }));
    if (await engine.start(selectedApp, outputs)) saveLastRun(selectedApp.exe, selectedApp.name, config);
  };

  const startFromLastRun = async () => {
    const plan = lastRunPlan(readPreferences(), selectedApp?.exe, config);
    const fail = (message: string) => {
      push('error', message);
      void showMainWindow();
    };
    if (!plan.appExe) return fail('Nenhuma configuração salva. Inicie a duplicação uma vez.');
    const outputs = lastRunOutputs(plan.devices);
    if (outputs.length === 0) return fail('Nenhuma saída marcada na última configuração.');
    let running;
    try {
      running = await listApps();
    } catch (reason) {
      return fail(errorText(reason));
    }
    lists.setAppList(running);
    const app = running.find((entry) => entry.exe.toLowerCase() === plan.appExe!.toLowerCase());
    if (!app) return fail(`Abra ${plan.appExe} antes de iniciar pela bandeja.`);
    lists.setAppPid(app.pid);
    lists.applyProfileConfig(plan.devices);
    if (!(await engine.start(app, outputs))) void showMainWindow();
  };

  const pageShown = useRef(true);
  useEffect(() => {
    pageShown.current = true;
    return () => {
      pageShown.current = false;
    };
  }, []);

  const lastAcceptedToggle = useRef(0);
  useNativeEvent('wendrel://toggle', () => {
    const now = Date.now();
    if (now - lastAcceptedToggle.current < TOGGLE_GUARD_MS) return;
    lastAcceptedToggle.current = now;
    if (engine.busy) return;
    if (engine.running) void engine.stop();
    else void startFromLastRun();
  });

  useNativeEvent('wendrel://check-updates', () => {
    void updates
      .checkNow()
      .catch(() => false)
      .then(() => pageShown.current && showMainWindow());
  });

  const applyProfile = (profile: QuickProfile) => {
    lists.applyProfileConfig(profile.devices, profile.appExe);
    push('info', `Perfil "${profile.name}" aplicado.`);
  };

  const closeAbout = useCallback(() => setAboutOpen(false), []);
  const error = engine.status?.error;

  return (
    <div className="app">
      <Header running={engine.running} onAbout={() => setAboutOpen(true)} />
      <UpdateBanner
        visible={updates.visible}
        phase={updates.phase}
        version={updates.version}
        notes={updates.notes}
        progress={updates.progress}
        onInstall={() => void updates.install()}
        onDismiss={updates.dismiss}
      />
      <main className="layout">
        <div className="column">
          <SourceCard
            apps={apps}
            appPid={appPid}
            loading={lists.loadingApps}
            refreshing={lists.refreshing}
            running={engine.running}
            onSelect={lists.setAppPid}
            onRefresh={() => void lists.refresh()}
          />
          <ProfilesCard
            profiles={profiles.profiles}
            suggestion={suggestProfileName(devices, config)}
            running={engine.running}
            canSave={ticked.length > 0}
            onApply={applyProfile}
            onDelete={profiles.remove}
            onSave={(name) => profiles.save(name, selectedApp?.exe, config)}
          />
        </div>
        <div className="column">
          <OutputsCard
            devices={devices}
            config={config}
            status={engine.status}
            levels={engine.levels}
            running={engine.running}
            loading={lists.loadingDevices}
            refreshing={lists.refreshing}
            onUpdate={lists.updateDevice}
            onVolume={(id, volume) => {
              lists.updateDevice(id, { volume });
              engine.setVolume(id, volume);
            }}
            onDelay={(id, delayMs) => {
              lists.updateDevice(id, { delayMs });
              engine.setDelay(id, delayMs);
            }}
            onTest={engine.testSync}
            onRefresh={() => void lists.refresh()}
          />
        </div>
      </main>
      {error && <ErrorNotice error={error} />}
      <Dock
        running={engine.running}
        busy={engine.busy}
        levels={engine.levels}
        selectedCount={ticked.length}
        appName={selectedApp?.name ?? null}
        canStart={canStart}
        onStart={() => void startFromScreen()}
        onStop={() => void engine.stop()}
      />
      <ToastStack toasts={toasts} dismiss={dismiss} />
      {aboutOpen && (
        <AboutDialog
          version={appVersion}
          onVersion={setAppVersion}
          onClose={closeAbout}
          onCheckUpdates={() => void updates.checkNow()}
          checking={updates.checking}
        />
      )}
    </div>
  );
}
