/** The undo history: at most 100 steps back, a redo stack emptied by every new step. */

export interface Command {
  label: string;
  execute(): void;
  undo(): void;
}

export const MAX_UNDO_STEPS = 100;

export class HistoryManager {
  private undoStack: Command[] = [];
  private redoStack: Command[] = [];

  /** Runs the command and records it. */
  execute(command: Command): void {
    command.execute();
    this.record(command);
  }

  /** Records a command whose effect has already been applied (a finished drag). */
  record(command: Command): void {
    this.undoStack.push(command);
    if (this.undoStack.length > MAX_UNDO_STEPS) this.undoStack.shift();
    this.redoStack = [];
  }

  undo(): void {
    const command = this.undoStack.pop();
    if (!command) return;
    command.undo();
    this.redoStack.push(command);
  }

  redo(): void {
    const command = this.redoStack.pop();
    if (!command) return;
    command.execute();
    this.undoStack.push(command);
  }

  canUndo(): boolean {
    return this.undoStack.length > 0;
  }

  canRedo(): boolean {
    return this.redoStack.length > 0;
  }

  undoLabel(): string | null {
    return this.undoStack.at(-1)?.label ?? null;
  }

  redoLabel(): string | null {
    return this.redoStack.at(-1)?.label ?? null;
  }

  clear(): void {
    this.undoStack = [];
    this.redoStack = [];
  }
}
