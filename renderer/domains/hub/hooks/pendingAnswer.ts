/** A question put to the user, with the function that gives the asker its answer. */
export interface Pending<T, A> {
  request: T;
  resolve: (answer: A) => void;
}
