/**
 * The Add Task page's source and destination: the input file (picked or
 * fetched from a link), its thumbnail and media facts, the output folder and
 * file name. They outlive the page in the task form store.
 */

import { useCallback, useEffect, useRef, useState } from 'react';
import { fileSystem } from '../../../bridge/fileSystem';
import { generateThumbnail, readMediaInfo } from '../../../bridge/processingCommands';
import { downloadMediaFromUrl, selectOutputDirectory, selectVideoFile } from '../../../frontendCommandBridge';
import { deleteThumbnailIfUnreferenced } from '../queue/thumbnailLifecycle';
import type { MediaInfo } from './mediaStats';
import { getTaskFormState, updateTaskForm } from './taskFormStore';
import { listenEvent } from '../../../services/shell';
import { MESSAGES, type InitialForm } from './addTaskForm';

/** The input files the page takes, by extension. */
export const ACCEPTED_INPUT_EXTENSIONS = ['.mp4', '.mkv', '.mov', '.avi', '.webm', '.gif'] as const;

export interface InputSourceOptions {
  setFormError: (error: string | null) => void;
  /** Forgets what belongs to the previous input besides its own facts (the edit). */
  onInputCleared: () => void;
}

/**
 * The thumbnail and media facts of the input: the stored thumbnail while its file is there, else a
 * new one (the old one deleted when nothing refers to it); only the latest input's answers count.
 */
function useInputFacts(input: string, pick: number) {
  const [thumbnail, setThumbnail] = useState('');
  const [mediaInfo, setMediaInfo] = useState<MediaInfo | null>(null);
  const [mediaLoading, setMediaLoading] = useState(false);
  const inputRequest = useRef(0);
  const shownThumbnail = useRef('');
  shownThumbnail.current = thumbnail;

  useEffect(() => {
    if (thumbnail) updateTaskForm({ thumbnail });
  }, [thumbnail]);

  // Showing and remembering thumbnails.
  const makeThumbnail = useCallback(async (filePath: string, request: number) => {
    try {
      const path = await generateThumbnail(filePath);
      if (!path || request !== inputRequest.current) return;
      const known = getTaskFormState().thumbnail || shownThumbnail.current;
      setThumbnail(path);
      updateTaskForm({ thumbnail: path });
      if (known && known !== path) void deleteThumbnailIfUnreferenced(known, { taskFormThumbnail: path });
    } catch (error) {
      console.error('[AddTask] Thumbnail generation failed:', error);
    }
  }, []);

  // A new input, or the same file picked again: its thumbnail and its facts.
  useEffect(() => {
    const request = ++inputRequest.current;
    if (!input) {
      setMediaInfo(null);
      setMediaLoading(false);
      return;
    }
    const stored = getTaskFormState().thumbnail;
    void (async () => {
      if (stored) {
        try {
          if (await fileSystem.exists(stored)) {
            if (request === inputRequest.current) setThumbnail(stored);
          } else {
            await makeThumbnail(input, request);
          }
        } catch (error) {
          if (String(error).includes('forbidden path')) {
            if (request === inputRequest.current) setThumbnail(stored);
          } else {
            await makeThumbnail(input, request);
          }
        }
      } else {
        await makeThumbnail(input, request);
      }
    })();
    setMediaLoading(true);
    readMediaInfo<MediaInfo>(input)
      .then((info) => {
        if (request === inputRequest.current) setMediaInfo(info && typeof info === 'object' ? info : null);
      })
      .catch(() => {
        if (request === inputRequest.current) setMediaInfo(null);
      })
      .finally(() => {
        if (request === inputRequest.current) setMediaLoading(false);
      });
  }, [input, pick, makeThumbnail]);

  return { thumbnail, setThumbnail, mediaInfo, setMediaInfo, mediaLoading };
}

/** Calls `take` with the paths of each file dropped on the window (the desktop shell passes them on). */
function useDroppedFiles(take: (paths: unknown) => void): void {
  const latest = useRef(take);
  latest.current = take;
  useEffect(() => {
    let stop: (() => void) | undefined;
    let gone = false;
    listenEvent('file-dropped', (event) => latest.current(event.payload?.paths)).then(
      (unlisten) => {
        if (gone) unlisten();
        else stop = unlisten;
      },
      () => undefined,
    );
    return () => {
      gone = true;
      stop?.();
    };
  }, []);
}

/** The video file among dropped paths, by extension; null when there is none. */
function droppedVideo(paths: unknown): { video: string | null; any: boolean } {
  const list = Array.isArray(paths) ? paths.filter((p): p is string => typeof p === 'string') : [];
  const video = list.find((path) => ACCEPTED_INPUT_EXTENSIONS.some((extension) => path.toLowerCase().endsWith(extension)));
  return { video: video ?? null, any: list.length > 0 };
}

export function useInputSource(initial: InitialForm, { setFormError, onInputCleared }: InputSourceOptions) {
  const [input, setInput] = useState(initial.input);
  const [output, setOutput] = useState(initial.output);
  const [outputFilename, setOutputFilename] = useState(initial.outputFilename);
  const [urlText, setUrlText] = useState('');
  const [fetching, setFetching] = useState(false);
  // Counts the inputs taken, so that the file already shown, taken again, is read again too.
  const [pick, setPick] = useState(0);
  const { thumbnail, setThumbnail, mediaInfo, setMediaInfo, mediaLoading } = useInputFacts(input, pick);

  useEffect(() => updateTaskForm({ input }), [input]);
  useEffect(() => updateTaskForm({ output }), [output]);
  useEffect(() => updateTaskForm({ outputFilename }), [outputFilename]);

  /** Forgets the current input's thumbnail, facts and edit before another input takes its place. */
  const clearInputState = () => {
    setPick((n) => n + 1);
    const old = getTaskFormState().thumbnail || thumbnail;
    updateTaskForm({ thumbnail: '' });
    setThumbnail('');
    setMediaInfo(null);
    onInputCleared();
    if (old) void deleteThumbnailIfUnreferenced(old, { taskFormThumbnail: '' });
  };

  const pickInput = async () => {
    const path = await selectVideoFile();
    if (!path) return;
    clearInputState();
    setInput(path);
  };

  // A video file dropped on the window becomes the input.
  useDroppedFiles((paths) => {
    const { video, any } = droppedVideo(paths);
    if (!video) {
      if (any) setFormError(`Drop a video file (${ACCEPTED_INPUT_EXTENSIONS.join(', ')}).`);
      return;
    }
    setFormError(null);
    clearInputState();
    setInput(video);
  });

  /** Empties the output name once its task is queued (the page may close before it renders again). */
  const forgetOutputFilename = () => {
    setOutputFilename('');
    updateTaskForm({ outputFilename: '' });
  };

  const pickOutput = async () => {
    const path = await selectOutputDirectory();
    if (path) setOutput(path);
  };

  const importLink = async () => {
    const url = urlText.trim();
    if (url === '') {
      setFormError(MESSAGES.emptyUrl);
      return;
    }
    setFormError(null);
    setFetching(true);
    try {
      const path = await downloadMediaFromUrl(url);
      // Only a fetched file replaces the input: a failed import keeps the current one whole.
      clearInputState();
      setInput(path);
    } catch (error) {
      setFormError(typeof error === 'string' ? error : MESSAGES.ingestFailed);
    } finally {
      setFetching(false);
    }
  };

  return {
    input,
    output,
    outputFilename,
    setOutputFilename,
    forgetOutputFilename,
    thumbnail,
    urlText,
    setUrlText,
    fetching,
    importLink,
    pickInput,
    pickOutput,
    mediaInfo,
    mediaLoading,
  };
}

export type InputSource = ReturnType<typeof useInputSource>;
