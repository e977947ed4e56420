#pragma once

// The step of a run or of a job that an error belongs to, where the error is one the window reports in its
// error report (rather than a verdict on an archive, which the job's reason says alone). The step decides
// where the report places the error and the sentence the console says.
enum class FailureStep {
    None,
    // The run's own steps.
    StageArchiver,  // loading the archiver into memory, or writing it into the work root
    CreateWorkRoot, // the run's private work root in the temporary folder
    RemoveWorkRoot,
    // A job's steps.
    WorkFolder,    // the work root the job was given is not a folder
    ListSource,    // starting the archiver to list the source
    FindPasswords, // starting the archiver to try passwords on the source
    RemovePending, // removing the pending folder once the job has ended
    // The folder walk that adds a folder's archives to the list.
    SearchFolder,
};
