/** The renderer text WebGL reports for the webview's GPU, which the hardware probes read. */

/**
 * The unmasked renderer text of a scratch canvas's WebGL context ("ANGLE (NVIDIA GeForce RTX 3060
 * Direct3D11)"), as WebGL gives it; empty where there is no WebGL, no context or no debug extension.
 */
export function webglRendererText(): string {
  if (typeof document === 'undefined' || typeof WebGLRenderingContext === 'undefined') return '';
  try {
    const canvas = document.createElement('canvas');
    const context = (canvas.getContext('webgl') ?? canvas.getContext('experimental-webgl')) as WebGLRenderingContext | null;
    if (!context) return '';
    const extension = context.getExtension('WEBGL_debug_renderer_info');
    if (!extension) return '';
    const renderer: unknown = context.getParameter(extension.UNMASKED_RENDERER_WEBGL);
    return typeof renderer === 'string' ? renderer : '';
  } catch {
    return '';
  }
}
