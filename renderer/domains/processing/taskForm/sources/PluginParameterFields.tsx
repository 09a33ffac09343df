export { PluginParameterFields, type PluginParameterFieldsProps } from '../../../plugins/PluginParameterFields';
