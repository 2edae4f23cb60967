import { useOutputLevel, type Levels } from '../engine/levels';
import { meterWidth } from '../engine/rules';
import { UNSET_DEVICE, deviceKind, isWirelessName, type DeviceKind } from '../lists/rules';
import type { EngineStatus, OutputDevice, OutputStatus } from '../native';
import { clamp, type DeviceSettings, type DeviceSettingsMap } from '../prefs/preferences';
import { CardTitle } from './CardTitle';
import { DigitalIcon, HeadphonesIcon, SpeakerIcon, WirelessIcon } from './icons';
import { InfoTip } from './InfoTip';
import { RefreshButton } from './RefreshButton';

const DELAY_TIP =
  'Atrasa esta saída para alinhar o som entre fones e caixas. Ajuste a saída que estiver adiantada; a mudança vale com a duplicação rodando.';

const KIND_ICONS: Record<DeviceKind, () => React.JSX.Element> = {
  headphones: HeadphonesIcon,
  digital: DigitalIcon,
  speaker: SpeakerIcon,
};

export function delayFromField(text: string): number {
  const value = Number(text);
  return Math.round(clamp(Number.isNaN(value) ? 0 : value, 0, 500));
}

interface Props {
  devices: OutputDevice[];
  config: DeviceSettingsMap;
  status: EngineStatus | null;
  levels: Levels;
  running: boolean;
  loading: boolean;
  refreshing: boolean;
  onUpdate: (id: string, patch: Partial<DeviceSettings>) => void;
  onVolume: (id: string, volume: number) => void;
  onDelay: (id: string, delayMs: number) => void;
  onTest: () => void;
  onRefresh: () => void;
}

export function OutputsCard(props: Props) {
  const { devices, config, status, running, loading, refreshing } = props;
  const syncAvailable = status?.outputs.some((output) => output.error === null) === true;
  return (
    <section className="card outputs-card">
      <div className="card-head">
        <CardTitle step="2" title="Saídas" />
        <div className="card-actions">
          {running && (
            <button
              type="button"
              className="ghost test-sync"
              title="Emite um clique em todas as saídas; ajuste o delay até ouvir um único clique"
              disabled={!syncAvailable}
              onClick={props.onTest}
            >
              Testar sincronia
            </button>
          )}
          <RefreshButton loading={loading} refreshing={refreshing} running={running} onRefresh={props.onRefresh} />
        </div>
      </div>
      {loading ? (
        <div className="devices">
          {[0, 1, 2, 3].map((row) => (
            <div key={row} className="skeleton skeleton-row" aria-hidden="true" />
          ))}
        </div>
      ) : devices.length === 0 ? (
        <div className="empty-state">
          <p>Nenhuma saída de áudio encontrada.</p>
          <p>Conecte um fone ou caixa e clique em Atualizar.</p>
        </div>
      ) : (
        <div className="devices">
          {devices.map((device) => (
            <DeviceRow
              key={device.id}
              device={device}
              settings={config[device.id] ?? UNSET_DEVICE}
              output={status?.outputs.find((output) => output.id === device.id)}
              levels={props.levels}
              running={running}
              onUpdate={props.onUpdate}
              onVolume={props.onVolume}
              onDelay={props.onDelay}
            />
          ))}
        </div>
      )}
      <p className="hint">
        O app continua tocando no dispositivo original dele; o Wendrel adiciona um clone nas saídas
        marcadas. O delay vale ao vivo: use “Testar sincronia” e ajuste até os cliques soarem juntos.
      </p>
    </section>
  );
}

interface RowProps {
  device: OutputDevice;
  settings: DeviceSettings;
  output: OutputStatus | undefined;
  levels: Levels;
  running: boolean;
  onUpdate: Props['onUpdate'];
  onVolume: Props['onVolume'];
  onDelay: Props['onDelay'];
}

// A device without an output in the status shows 0.
function MiniMeter({ levels, id }: { levels: Levels; id: string }) {
  const level = useOutputLevel(levels, id);
  return (
    <span className="mini-meter" aria-hidden="true">
      <span className="mini-meter-bar" style={{ width: `${meterWidth(level)}%` }} />
    </span>
  );
}

function DeviceRow({ device, settings, output, levels, running, onUpdate, onVolume, onDelay }: RowProps) {
  const kind = deviceKind(device.name);
  const KindIcon = KIND_ICONS[kind];
  const percent = Math.round(settings.volume * 100);
  return (
    <div className={settings.selected ? 'device on' : 'device'}>
      <div className="device-head">
        <label className="check">
          <input
            type="checkbox"
            checked={settings.selected}
            disabled={running}
            onChange={(event) => onUpdate(device.id, { selected: event.target.checked })}
          />
          <span className="check-box" aria-hidden="true" />
          <span className={`device-icon kind-${kind}`}>
            <KindIcon />
          </span>
          <span className="device-name">{device.name}</span>
        </label>
        {device.isDefault && <span className="badge">padrão</span>}
        {isWirelessName(device.name) && (
          <span className="badge badge-alt">
            <WirelessIcon />
            sem fio
          </span>
        )}
        {running && settings.selected && <MiniMeter levels={levels} id={device.id} />}
      </div>
      {output?.error && (
        <div className="device-error">
          <span className="reconnect-dot" />
          <span>{output.error}</span>
        </div>
      )}
      {settings.selected && (
        <div className="controls">
          <label className="slider">
            <span>Volume</span>
            <input
              type="range"
              min={0}
              max={100}
              step={1}
              value={percent}
              aria-label={`Volume de ${device.name}`}
              onChange={(event) => onVolume(device.id, Number(event.target.value) / 100)}
            />
            <span className="value">{percent}%</span>
          </label>
          <div className="delay">
            <span className="delay-label">
              Delay
              <InfoTip text={DELAY_TIP} />
            </span>
            <input
              type="number"
              min={0}
              max={500}
              step={10}
              value={settings.delayMs}
              aria-label={`Delay de ${device.name} em milissegundos`}
              onChange={(event) => onDelay(device.id, delayFromField(event.target.value))}
            />
            <span className="unit">ms</span>
          </div>
        </div>
      )}
    </div>
  );
}
