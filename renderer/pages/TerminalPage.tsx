import { Terminal } from '../components/terminal/Terminal';

export default function TerminalPage() {
  return (
    <div className="tavro-terminal-page" data-testid="page-terminal">
      <Terminal />
    </div>
  );
}
