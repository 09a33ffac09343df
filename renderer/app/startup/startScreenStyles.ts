// The style sheets of the main page's start screens (sign-in, the first-run set-up), imported by
// the page's entry so that the document links them itself: the screens' scripts arrive after the
// entry, and a screen must never show before its styles.
import '../../styles/authGate.css';
import '../../components/welcome/showcaseBackdrop.css';
import '../../components/ExternalBundleSetup/externalBundleSetup.css';
import '../providers/kitFirstScreenStyles';
