// The name constants live in the header; this unit makes the library check that the header
// stands on its own.
#include <zelservices/content/XMLDefinitions.h>
