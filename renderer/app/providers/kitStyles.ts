// The whole UI kit's styles, in its "mantine" cascade layer. The main page loads them after its
// first paint and before the working window shows; the welcome page loads them with its first
// screen.
import '@mantine/core/styles.layer.css';
import '@mantine/notifications/styles.layer.css';
import '@mantine/spotlight/styles.layer.css';
