import { RunTerminal } from './RunTerminal';

export default function TerminalPage() {
  return (
    <div className="tavro-terminal-page" data-testid="page-terminal">
      <RunTerminal />
    </div>
  );
}
