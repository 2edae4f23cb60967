import { DownloadIcon } from '../screen/icons';
import { downloadPercent, type DownloadProgress, type UpdatePhase } from './controller';

interface Props {
  visible: boolean;
  phase: UpdatePhase;
  version: string | null;
  notes: string | null;
  progress: DownloadProgress;
  onInstall: () => void;
  onDismiss: () => void;
}

const TITLES: Partial<Record<UpdatePhase, string>> = {
  ready: 'Atualização instalada',
  downloading: 'Baixando atualização',
  installing: 'Instalando atualização',
};

export function UpdateBanner({ visible, phase, version, notes, progress, onInstall, onDismiss }: Props) {
  if (!visible) return null;
  const busy = phase === 'downloading' || phase === 'installing';
  const percent = downloadPercent(progress);
  return (
    <section className={busy ? 'update-banner busy' : 'update-banner'} role="status" aria-live="polite">
      <div className="update-icon" aria-hidden="true">
        <DownloadIcon />
      </div>
      <div className="update-copy">
        <div className="update-title">
          <strong>{TITLES[phase] ?? 'Atualização disponível'}</strong>
          {version && <span className="update-version">v{version}</span>}
        </div>
        {phase === 'available' && notes && <p className="update-notes">{notes}</p>}
        {phase === 'downloading' && (
          <div className="update-progress">
            {percent === null ? (
              <div className="update-progress-bar indeterminate" />
            ) : (
              <div className="update-progress-bar" style={{ width: `${percent}%` }} />
            )}
          </div>
        )}
        {phase === 'installing' && (
          <p className="update-notes">O app vai fechar e reabrir automaticamente para concluir.</p>
        )}
        {phase === 'ready' && <p className="update-notes">Abra o Wendrel novamente se ele não reabrir sozinho.</p>}
      </div>
      <div className="update-actions">
        {phase === 'available' && (
          <>
            <button type="button" className="mini-btn" onClick={onInstall}>
              Atualizar agora
            </button>
            <button type="button" className="ghost" onClick={onDismiss}>
              Depois
            </button>
          </>
        )}
        {phase === 'downloading' && <span className="update-percent">{percent === null ? '...' : `${percent}%`}</span>}
      </div>
    </section>
  );
}
