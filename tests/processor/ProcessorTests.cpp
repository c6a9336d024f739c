#include "processor/TimeCodeGeneratorAudioProcessor.h"
#include "support/MessageLoop.h"
#include "support/ScriptedPlayHead.h"

#include <gtest/gtest.h>

TEST (Processor, ReportsItsName)
{
    TimeCodeGeneratorAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "Vennex Ableton Link");
}
