export { default } from './Settings/SettingsPage';
