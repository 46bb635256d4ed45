#include "processor/QuellarAudioProcessor.h"
int main() { QuellarAudioProcessor p; return p.getName() == "Quellar2" ? 0 : 1; }
