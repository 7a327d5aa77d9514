// Set up before every test file: the waits of component tests (findBy…, waitFor)
// get the same patience as the tests themselves, since a machine that builds
// several checkouts at once renders many times slower than an idle one.
import { configure } from "@testing-library/dom";

configure({ asyncUtilTimeout: 15_000 });
