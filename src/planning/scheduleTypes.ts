// What a schedule is made of, apart from the code that stores and runs
// schedules, so the loans that schedules pay can name it without a circle. No
// React.
import type { SplitInput } from "../books/types";

export const scheduleFrequencies = ["weekly", "biweekly", "monthly", "quarterly", "yearly"] as const;
export type Frequency = (typeof scheduleFrequencies)[number];

/** What `saveSchedule` takes: no id for a new schedule, splits as records. */
export interface ScheduleInput {
  id?: number;
  account_id: number;
  payee: string;
  category_id?: number | null;
  transfer_account_id?: number | null;
  amount: number;
  memo?: string | null;
  freq: Frequency;
  next_date: string;
  remind_days?: number;
  splits?: SplitInput[] | null;
  every?: number;
}
