// The fonts, the part of the UI kit's styles that the start screens use, and the shared page
// styles: what the kit's providers need before any screen shows.
import '@fontsource/inter/latin-400.css';
import '@fontsource/inter/latin-500.css';
import '@fontsource/inter/latin-600.css';
import '@fontsource/inter/latin-700.css';
import '@fontsource/instrument-serif/latin-400.css';
import '@fontsource/instrument-serif/latin-400-italic.css';
import './kitFirstScreen.css';
import '../../styles/shared.css';
