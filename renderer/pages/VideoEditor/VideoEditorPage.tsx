import { Editor } from '../../editor/components/Editor';

/** The "videoeditor" tab: the studio editor. */
export default function VideoEditorPage() {
  return <Editor />;
}
