/** Draws an audio clip's amplitudes (0 to 1) as vertical bars across the clip. */

export class WaveformRenderer {
  draw(ctx: CanvasRenderingContext2D, data: readonly number[], x: number, y: number, width: number, height: number, color: string): void {
    if (data.length === 0 || width <= 0) return;
    ctx.save();
    ctx.fillStyle = color;
    ctx.globalAlpha = 0.6;
    const middle = y + height / 2;
    const bars = Math.max(1, Math.floor(width / 2));
    for (let i = 0; i < bars; i += 1) {
      const amplitude = Math.max(0, Math.min(1, data[Math.floor((i / bars) * data.length)] ?? 0));
      const bar = amplitude * height;
      ctx.fillRect(x + i * 2, middle - bar / 2, 1, bar);
    }
    ctx.restore();
  }
}
