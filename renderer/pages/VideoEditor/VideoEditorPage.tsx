import { Editor } from '../../domains/studio/components/Editor';

/** The "videoeditor" tab: the studio editor. */
export default function VideoEditorPage() {
  return <Editor />;
}
