// The installer's demo zone: "Samples" over the program folder's Samples, made once through the
// data module as the wizard's create page makes a zone.
#pragma once

// True when the zone exists afterwards (made now or before); failures go to the console and
// the program log.
bool CreateDemoZone();
