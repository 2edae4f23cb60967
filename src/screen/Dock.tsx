import { useDockLevel, type Levels } from '../engine/levels';
import { meterWidth } from '../engine/rules';

interface Props {
  running: boolean;
  busy: boolean;
  levels: Levels;
  selectedCount: number;
  appName: string | null;
  canStart: boolean;
  onStart: () => void;
  onStop: () => void;
}

export function dockTexts(running: boolean, count: number, appName: string | null) {
  const ending = count === 1 ? '' : 's';
  const outputs = `${count} saída${ending}`;
  if (running) return { title: appName ?? 'Duplicando', line: `${outputs} ativa${ending}` };
  return {
    title: count === 0 ? 'Pronto para duplicar' : `${outputs} selecionada${ending}`,
    line: 'Fechar mantém na bandeja · Ctrl+Alt+S alterna',
  };
}

function DockMeter({ levels }: { levels: Levels }) {
  const level = useDockLevel(levels);
  return (
    <div className="meter" aria-hidden="true">
      <div className="meter-bar" style={{ width: `${meterWidth(level)}%` }} />
    </div>
  );
}

export function Dock({ running, busy, levels, selectedCount, appName, canStart, onStart, onStop }: Props) {
  const { title, line } = dockTexts(running, selectedCount, appName);
  return (
    <section className="dock">
      <div className="dock-info">
        <span className={running ? 'dock-dot live' : 'dock-dot'} />
        <div className="dock-copy">
          <strong className="dock-title">{title}</strong>
          <span className="dock-line">{line}</span>
        </div>
      </div>
      <div className="dock-meter">
        <DockMeter levels={levels} />
        <span className="meter-label">Nível</span>
      </div>
      {running ? (
        <button type="button" className="btn stop" disabled={busy} onClick={onStop}>
          {busy ? 'Parando...' : 'Parar duplicação'}
        </button>
      ) : (
        <button type="button" className="btn" disabled={!canStart} onClick={onStart}>
          {busy ? 'Iniciando...' : 'Iniciar duplicação'}
        </button>
      )}
    </section>
  );
}
