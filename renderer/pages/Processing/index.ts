export { Processing, Processing as ProcessingPage } from './ProcessingPage';
